// The collation data file that the build made, for the tests that hold it
// to ICU, and a name for a test of each country of the country table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/nls/country_table.h"

namespace mirvo::test {

// The file's bytes; empty when the build has none.
inline std::vector<std::uint8_t> builtCollationData() {
  std::vector<std::uint8_t> bytes;
  std::FILE* in = std::fopen(MIRVO_COLLATION_DATA, "rb");
  if (in == nullptr) return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  return bytes;
}

inline std::string countryTestName(const testing::TestParamInfo<platform::Country>& country) {
  return std::string(country.param.locale) + "_" + std::to_string(country.param.code);
}

}  // namespace mirvo::test
