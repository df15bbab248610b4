// The national-language module: the system collating table, built from
// ICU's locale data, behind one C entry point.
//
// ICU's libraries take longer to load than a whole small sort takes, so the
// program loads this module only when it needs the system collating table;
// a sort by plain bytes or by a table file never loads ICU.
#include "platform/nls_module.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/system_collate.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t mirvoBuildSystemCollatingTable(
    std::uint32_t country, std::uint32_t codePage, const char* localeName, const char* charset,
    std::uint8_t* table) {
  mirvo::platform::CollateEnvironment environment;
  environment.localeName = localeName;
  environment.charset = charset;
  std::array<std::uint8_t, 256> weights{};
  std::memcpy(weights.data(), table, weights.size());
  const std::uint32_t rc =
      mirvo::platform::buildSystemCollatingTable(country, codePage, environment, weights);
  if (rc == 0) std::memcpy(table, weights.data(), weights.size());
  return rc;
}
