// UTF-8 comparison against a plain oracle: the key stretch cut into units
// from its first byte, the unit weights compared in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "ordering/ordering.h"
#include "support/utf8_oracle.h"

namespace mirvo::test {
namespace {

// A small order: a equals A, é equals E, ß sorts as S, € as '$'.
CharacterCollation sampleCollation() {
  CharacterCollation collation;
  collation.utf8 = true;
  collation.blockSize = 26;
  for (std::uint32_t c = 'A'; c <= 'Z'; ++c) {
    collation.exceptions.push_back({c, c});
    collation.exceptions.push_back({c + 32, c});
  }
  collation.exceptions.push_back({0xC9, 'E'});
  collation.exceptions.push_back({0xDF, 'S'});
  collation.exceptions.push_back({0xE9, 'E'});
  collation.exceptions.push_back({0x20AC, '$'});
  std::sort(
      collation.exceptions.begin(), collation.exceptions.end(),
      [](const CodePointWeight& a, const CodePointWeight& b) { return a.codePoint < b.codePoint; });
  return collation;
}

TEST(CharacterOrder, AgreesWithTheOracleOnFieldsOfMixedText) {
  const CharacterCollation collation = sampleCollation();
  const CharacterWeights weights(collation);
  // Whole characters, their parts, and the ill-formed forms: overlong,
  // surrogate, beyond U+10FFFF, stray continuation bytes.
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "e",
                                           "E",
                                           "\xC3\xA9",
                                           "\xC3\x89",
                                           "\xC3",
                                           "\xA9",
                                           "\xC3\x9F",
                                           "s",
                                           "\xE2\x82",
                                           "\xAC",
                                           "\xE2\x82\xAC",
                                           "$",
                                           "\xF0\x9F",
                                           "\x98\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xED\xA0\x80",
                                           "\xC0\xAF",
                                           "\x80",
                                           "\xFF",
                                           "z",
                                           "\xF0\x9F\x98\x80"};
  std::mt19937 random(11);
  auto line = [&] {
    std::string s;
    for (std::size_t n = random() % 6; n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = line();
    // Often the same text with one piece changed, so that the difference
    // falls inside and beside characters.
    std::string b = a;
    if (random() % 2 == 0 || b.empty()) {
      b = line();
    } else {
      b.insert(random() % (b.size() + 1), pieces[random() % pieces.size()]);
      if (random() % 2 == 0) b.erase(random() % b.size(), 1);
    }
    SortSettings settings;
    settings.keyFieldCount = 1;
    settings.keyFields[0].column = static_cast<std::uint16_t>(random() % 3);
    settings.keyFields[0].length = static_cast<std::uint16_t>(random() % 2 ? 0xFFF0 : random() % 7);
    applyDerivedSettings(settings);
    const std::string text = a + b;
    const LineOrder order(settings, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                          &weights);
    const LineRef first{0, static_cast<std::uint16_t>(a.size()), 1};
    const LineRef second{static_cast<std::uint32_t>(a.size()), static_cast<std::uint16_t>(b.size()),
                         2};
    auto field = [&](const std::string& s) {
      const std::size_t column = settings.keyFields[0].column;
      return column >= s.size() ? std::string() : s.substr(column, settings.keyFields[0].length);
    };
    const std::vector<std::uint32_t> wa = utf8OracleWeights(collation, field(a));
    const std::vector<std::uint32_t> wb = utf8OracleWeights(collation, field(b));
    const bool expected = wa == wb ? true : wa < wb;
    SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b) + ", column " +
                 std::to_string(settings.keyFields[0].column) + ", length " +
                 std::to_string(settings.keyFields[0].length));
    ASSERT_EQ(order.before(first, second), expected);
    ASSERT_EQ(order.before(second, first), !expected);
  }
}

// The batch sort splits by characters where it can and compares where
// equal characters take different bytes; either way it must give the
// order of the comparisons.
TEST(CharacterOrder, BatchSortGivesTheOrderOfTheComparisons) {
  const CharacterCollation collation = sampleCollation();
  const CharacterWeights weights(collation);
  const std::vector<std::string> pieces = {
      "a",  "A",    "\xC3\xA9",     "e", "E",    "\xC3\x89", "s",  "\xC3\x9F",
      "ss", "\xC3", "\xE2\x82\xAC", "$", "\x80", "z",        "ab", "abc"};
  std::mt19937 random(3);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    std::vector<LineRef> lines(1);  // slot 0 is the sort's scratch slot
    const std::uint32_t count = 2 + static_cast<std::uint32_t>(random() % 6000);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t start = text.size();
      for (std::size_t n = random() % 7; n > 0; --n) text += pieces[random() % pieces.size()];
      lines.push_back({static_cast<std::uint32_t>(start),
                       static_cast<std::uint16_t>(text.size() - start),
                       static_cast<std::uint16_t>(i + 1)});
    }
    SortSettings settings;
    settings.keyFieldCount = 1;
    settings.keyFields[0].column = static_cast<std::uint16_t>(round % 3 == 0 ? 1 : 0);
    settings.keyFields[0].length = static_cast<std::uint16_t>(round % 4 == 0 ? 4 : 0xFFF0);
    settings.reverse = round % 5 == 0 ? 1 : 0;
    applyDerivedSettings(settings);
    SCOPED_TRACE("round " + std::to_string(round));
    const LineOrder order(settings, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                          &weights);
    std::vector<LineRef> expected(lines.begin() + 1, lines.end());
    std::sort(expected.begin(), expected.end(),
              [&order](const LineRef& a, const LineRef& b) { return order.before(a, b); });
    sortBatch(std::span<LineRef>(lines), order);
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(lines[i + 1].sequence, expected[i].sequence) << "place " << i;
    }
  }
}

}  // namespace
}  // namespace mirvo::test
