// The national-language module: the system collating table, built from
// ICU's locale data, behind one versioned C entry point.
//
// ICU's libraries take longer to load than a whole small sort takes, so the
// program loads this module only for a table that the collation data file
// does not hold; a sort by plain bytes or by a table file never loads ICU.
#include "platform/nls/nls_module.h"

#include <cstring>
#include <vector>

#include "nlsdata/primary_weights_data.h"
#include "platform/nls/system_collate.h"
#include "platform/platform.h"

namespace {

std::uint32_t querySystemCollation(std::uint32_t country, std::uint32_t codePage,
                                   const char* localeName, const char* charset,
                                   NlsCollation* collation) {
  mirvo::platform::CollateEnvironment environment;
  environment.localeName = localeName;
  environment.charset = charset;
  mirvo::SystemCollation built;
  // A lack of memory while the table is built comes back as error 8, which
  // is nlsNotEnoughMemory; no exception crosses into the program.
  static_assert(mirvo::errorNotEnoughMemory == nlsNotEnoughMemory);
  static_assert(mirvo::platform::collationUnknownCountry == nlsUnknownCountry);
  static_assert(mirvo::platform::collationUnknownCodePage == nlsUnknownCodePage);
  const std::uint32_t rc =
      mirvo::platform::buildSystemCollation(country, codePage, environment, built);
  mirvo::platform::forgetRootWeighing();
  if (rc != 0) return rc;
  std::memcpy(collation->table, built.table.data(), built.table.size());
  collation->utf8 = built.characters.utf8 ? 1 : 0;
  if (built.characters.utf8) {
    const std::vector<std::uint8_t> primary =
        mirvo::nlsdata::encodePrimaryWeights(built.characters.primary);
    collation->setPrimary(collation->primarySink, primary.data(),
                          static_cast<std::uint32_t>(primary.size()));
  }
  return 0;
}

constexpr NlsModuleInterface interface { nlsInterfaceVersion, querySystemCollation };

}  // namespace

extern "C" __attribute__((visibility("default"))) const NlsModuleInterface* mirvoNlsModule() {
  return &interface;
}
