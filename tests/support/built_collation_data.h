// The collation data file that the build made, for the tests that hold it
// to ICU, and the countries and locales those tests compare.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "nlsdata/country_table.h"
#include "nlsdata/supported_locales.h"
#include "shared/whole_file.h"

namespace mirvo::test {

// The bytes of a file that the build made; empty when it has none.
inline std::vector<std::uint8_t> builtFile(const char* path) { return readWholeFile(path); }

inline std::vector<std::uint8_t> builtCollationData() { return builtFile(MIRVO_COLLATION_DATA); }

// The countries whose tables are held to ICU: every one of the country
// table, but under the sanitizers a sample with one of each kind of order
// (the root order, tailorings of Latin letters with contractions and
// expansions, other scripts, a large tailoring). The sanitizers look for
// faults of memory, which the sample meets as well as all would, and every
// comparison with ICU costs them several times as long; the release build
// compares the data of every country.
inline std::vector<nlsdata::Country> comparedCountries() {
  std::vector<nlsdata::Country> compared;
#ifdef MIRVO_SANITIZED_BUILD
  for (const std::uint32_t code : {1u, 7u, 30u, 45u, 46u, 49u, 66u, 81u, 90u, 420u}) {
    compared.push_back(*nlsdata::countryByCode(code));
  }
#else
  compared.assign(std::begin(nlsdata::countries), std::end(nlsdata::countries));
#endif
  return compared;
}

// The supported locales whose UTF-8 tables are held to ICU: all of them,
// but under the sanitizers a sample, as for the countries.
inline std::vector<const char*> comparedLocales() {
#ifdef MIRVO_SANITIZED_BUILD
  return {"C", "ca_ES@valencia", "eu_ES", "sv_FI", "fr_CA", "sr_RS@latin", "zh_TW", "bo_CN"};
#else
  return {std::begin(nlsdata::supportedLocales), std::end(nlsdata::supportedLocales)};
#endif
}

}  // namespace mirvo::test
