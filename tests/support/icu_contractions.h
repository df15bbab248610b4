// What ICU itself lists of a collator's contractions, for the tests that
// hold the weights to it.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirvo::test {

// The collator's rules, which tell collators apart where the tests ask
// the same of many countries and locales.
inline std::u16string collatorRules(const UCollator* collator) {
  int32_t length = 0;
  const UChar* rules = ucol_getRules(collator, &length);
  return std::u16string(rules, rules + length);
}

// The strings that ICU lists as the collator's contractions and prefix
// rules (each as its prefix and the character it weighs), in order.
inline std::vector<std::vector<std::uint32_t>> listIcuContractions(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, set, nullptr, true, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<std::vector<std::uint32_t>> strings;
  for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
    UChar units[64];
    UChar32 start = 0;
    UChar32 end = 0;
    const int32_t length = uset_getItem(set, i, &start, &end, units, 64, &status);
    std::vector<std::uint32_t> text;
    for (int32_t at = 0; at < length;) {
      UChar32 c = 0;
      U16_NEXT(units, at, length, c);
      text.push_back(static_cast<std::uint32_t>(c));
    }
    if (text.size() >= 2) strings.push_back(std::move(text));
  }
  uset_close(set);
  std::sort(strings.begin(), strings.end());
  return strings;
}

// The same, listed once in a process for each collator's rules: ICU takes
// time that grows with the square of their number to list them, and the
// tests ask for the same rules again for many countries and locales.
inline std::vector<std::vector<std::uint32_t>> icuContractions(const UCollator* collator) {
  static std::mutex guard;
  static std::map<std::u16string, std::vector<std::vector<std::uint32_t>>> listed;
  std::u16string key = collatorRules(collator);
  const std::lock_guard<std::mutex> lock(guard);
  auto found = listed.find(key);
  if (found == listed.end()) {
    found = listed.emplace(std::move(key), listIcuContractions(collator)).first;
  }
  return found->second;
}

}  // namespace mirvo::test
