// Makes the collation data file at build time: the system table of every
// known country in every code page of the list, and in UTF-8, and that of
// every supported locale in UTF-8 for the current country, built from ICU
// exactly as the national-language module builds it at run time.
//
// Usage: mirvo_make_collation_data OUTPUT
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "nlsdata/supported_locales.h"
#include "platform/nls/system_collate.h"
#include "shared/whole_file.h"

namespace {

using namespace mirvo::nlsdata;
using namespace mirvo::platform;

// The countries are built side by side, on as many threads as the build
// lets the generator run on, but no more than four, so that a parallel
// build is not crowded out; the file is the same on any number.
unsigned threadCount() {
  cpu_set_t allowed;
  const int processors =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return static_cast<unsigned>(std::clamp(processors, 1, 4));
}

// The pairs of `country` that ICU can build; a pair that it cannot build
// stays out, and fails at run time too.
std::vector<CollationDataEntry> buildCountry(const Country& country) {
  std::vector<CollationDataEntry> built;
  for (std::uint32_t codePage : collationDataCodePages) {
    CollationDataEntry entry{country.code, codePage, {}, {}};
    if (buildSystemCollation(country.code, codePage, CollateEnvironment{}, entry.collation) == 0) {
      built.push_back(std::move(entry));
    }
  }
  return built;
}

// The UTF-8 table of the supported `locale` as the current locale; nothing
// when ICU cannot build it, which the build must not pass over.
std::vector<CollationDataEntry> buildLocale(const char* locale) {
  // The name with its codeset, as the environment gives it.
  std::string name(locale);
  const std::size_t modifier = name.find('@');
  name.insert(modifier == std::string::npos ? name.size() : modifier, ".UTF-8");
  CollationDataEntry entry{0, 65001, {}, locale};
  if (buildSystemCollation(0, 0, CollateEnvironment{name.c_str(), "UTF-8"}, entry.collation) != 0) {
    return {};
  }
  return {std::move(entry)};
}

// Every country's pairs, in the order of the country table, then every
// supported locale's table, in the order of the list.
std::optional<std::vector<CollationDataEntry>> buildAll() {
  const std::size_t countryCount = std::size(countries);
  std::vector<std::vector<CollationDataEntry>> built(countryCount + std::size(supportedLocales));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t n; (n = next++) < built.size();) {
      built[n] = n < countryCount ? buildCountry(countries[n])
                                  : buildLocale(supportedLocales[n - countryCount]);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < threadCount(); ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  std::vector<CollationDataEntry> entries;
  for (std::size_t n = 0; n < built.size(); ++n) {
    if (n >= countryCount && built[n].empty()) {
      std::fprintf(stderr, "mirvo_make_collation_data: no collator for %s\n",
                   supportedLocales[n - countryCount]);
      return std::nullopt;
    }
    std::move(built[n].begin(), built[n].end(), std::back_inserter(entries));
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvo_make_collation_data OUTPUT\n");
    return 2;
  }
  const std::optional<std::vector<CollationDataEntry>> entries = buildAll();
  if (!entries) return 1;
  const std::vector<std::uint8_t> data = makeCollationData(*entries);
  if (data.empty()) {
    std::fprintf(stderr,
                 "mirvo_make_collation_data: the tables make no file that the reader accepts "
                 "(a UTF-8 pair without weights, or more than %llu bytes)\n",
                 static_cast<unsigned long long>(largestCollationDataSize));
    return 1;
  }
  return mirvo::writeWholeFile(argv[1], data) ? 0 : 1;
}
