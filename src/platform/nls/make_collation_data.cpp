// Makes the collation data file at build time: the system table of every
// known country in every code page of the list, and in UTF-8, built from
// ICU exactly as the national-language module builds it at run time.
//
// Usage: mirvo_make_collation_data OUTPUT
#include <cstdio>
#include <vector>

#include "platform/nls/collation_data.h"
#include "platform/nls/country_table.h"
#include "platform/nls/system_collate.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvo_make_collation_data OUTPUT\n");
    return 2;
  }
  using namespace mirvo::platform;
  std::vector<CollationDataEntry> entries;
  for (const Country& country : countries) {
    for (std::uint32_t codePage : collationDataCodePages) {
      CollationDataEntry entry{country.code, codePage, {}};
      // A pair that ICU cannot build stays out; it fails at run time too.
      if (buildSystemCollation(country.code, codePage, CollateEnvironment{}, entry.collation) ==
          0) {
        entries.push_back(std::move(entry));
      }
    }
  }
  const std::vector<std::uint8_t> data = makeCollationData(entries);
  if (data.empty()) {
    std::fprintf(stderr, "mirvo_make_collation_data: a character weight exceeds 16 bits\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
