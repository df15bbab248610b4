// Makes the collation data file at build time: the system table of every
// known country in every code page of the list, and in UTF-8, built from
// ICU exactly as the national-language module builds it at run time.
//
// Usage: mirvo_make_collation_data OUTPUT
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <thread>
#include <vector>

#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "platform/nls/system_collate.h"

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
    CollationDataEntry entry{country.code, codePage, {}};
    if (buildSystemCollation(country.code, codePage, CollateEnvironment{}, entry.collation) == 0) {
      built.push_back(std::move(entry));
    }
  }
  return built;
}

// Every country's pairs, in the order of the country table.
std::vector<CollationDataEntry> buildAll() {
  std::vector<std::vector<CollationDataEntry>> byCountry(std::size(countries));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t n; (n = next++) < byCountry.size();) byCountry[n] = buildCountry(countries[n]);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < threadCount(); ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  std::vector<CollationDataEntry> entries;
  for (std::vector<CollationDataEntry>& built : byCountry) {
    std::move(built.begin(), built.end(), std::back_inserter(entries));
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvo_make_collation_data OUTPUT\n");
    return 2;
  }
  const std::vector<CollationDataEntry> entries = buildAll();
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
