// UTF-8 comparison against a plain oracle: the key stretch cut into
// characters from its first byte, weighed with contractions, expansions and
// characters that add nothing, the weights compared in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "ordering/ordering.h"
#include "support/in_order.h"
#include "support/line_batch.h"
#include "support/model_pieces.h"
#include "support/utf8_oracle.h"

namespace mirvo::test {
namespace {

// Whole characters, their parts, and the ill-formed forms (overlong,
// surrogate, beyond U+10FFFF, stray continuation bytes), with the pieces of
// the model's contractions (aa, ch, dz, dzs, a + U+0308), its expansion
// (ß), the characters it ignores (U+0308, U+00AD) and the marks that a
// contraction may reach across (U+0323, U+0301, U+0E38).
const std::vector<std::string> oraclePieces = {"a",
                                               "A",
                                               "aa",
                                               "c",
                                               "h",
                                               "ch",
                                               "C",
                                               "d",
                                               "z",
                                               "dz",
                                               "s",
                                               "S",
                                               "\xC3\x9F",
                                               "ss",
                                               "\xC3\xA4",
                                               "\xCC\x88",
                                               "\xCC",
                                               "\xC2\xAD",
                                               "e",
                                               "\xC3\xA9",
                                               "\xC3\x89",
                                               "\xC3",
                                               "\xA9",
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
                                               "\xF0\x9F\x98\x80",
                                               " ",
                                               "-",
                                               "\xCC\xA3",
                                               "\xCC\x81",
                                               "\xE0\xB8\xB8"};

SortSettings oneField(std::uint32_t column, std::uint32_t length, bool descending, bool reverse) {
  SortSettings settings;
  settings.keyFieldCount = 1;
  settings.keyFields[0].column = static_cast<std::uint16_t>(column);
  settings.keyFields[0].length = static_cast<std::uint16_t>(length);
  settings.keyFields[0].descending = descending;
  settings.reverse = reverse ? 1 : 0;
  applyDerivedSettings(settings);
  return settings;
}

// Negative, 0 or positive as the program compares a and b in the field.
int programCompare(const WeighedModel& model, const SortSettings& settings, const std::string& a,
                   const std::string& b) {
  const std::string text = a + b;
  const LineOrder order(settings, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                        &model.weights);
  const LineRef first{0, static_cast<std::uint16_t>(a.size()), 1};
  const LineRef second{static_cast<std::uint32_t>(a.size()), static_cast<std::uint16_t>(b.size()),
                       2};
  return order.compareKeys(first, second);
}

int oracleCompare(const WeighedModel& model, const SortSettings& settings, const std::string& a,
                  const std::string& b) {
  auto field = [&](const std::string& s) {
    const std::size_t column = settings.keyFields[0].column;
    return column >= s.size() ? std::string() : s.substr(column, settings.keyFields[0].length);
  };
  const std::vector<std::uint32_t> wa = utf8OracleWeights(model.collation.primary, field(a));
  const std::vector<std::uint32_t> wb = utf8OracleWeights(model.collation.primary, field(b));
  return wa == wb ? 0 : (wa < wb ? -1 : 1);
}

TEST(CharacterOrder, FollowsTheRulesOfTheWeights) {
  const WeighedModel model;
  struct Case {
    const char* a;
    const char* b;
    std::uint32_t column;
    std::uint32_t length;
    int expected;
  };
  const Case cases[] = {
      {"Masse",
       "Ma\xC3\x9F"
       "e",
       0, 0xFFF0, 0},  // ß weighs as ss
      {"Mase",
       "Ma\xC3\x9F"
       "e",
       0, 0xFFF0, -1},
      {"Ma\xC3\x9F"
       "e",
       "Masser", 0, 0xFFF0, -1},
      {"Aalborg", "Absalon", 0, 0xFFF0, 1},  // aa after z
      {"Aalborg", "Azur", 0, 0xFFF0, 1},
      {"aAlborg", "Azur", 0, 0xFFF0, -1},  // not a contraction: a, A
      {"chleb", "hrad", 0, 0xFFF0, 1},     // ch after h
      {"chleb", "idea", 0, 0xFFF0, -1},
      {"dzsa", "dzz", 0, 0xFFF0, 1},  // the longest contraction: dzs
      {"dzt", "dzz", 0, 0xFFF0, 0 - 1},
      {"a\xCC\x88pfel", "apfel", 0, 0xFFF0, 1},  // a + U+0308 is a contraction
      {"b\xCC\x88"
       "b",
       "bb", 0, 0xFFF0, 0},  // U+0308 alone adds nothing
      {"ab\xC2\xAD"
       "c",
       "abc", 0, 0xFFF0, 0},
      {"a\x80"
       "a",
       "az", 0, 0xFFF0, 1},  // an ill-formed byte after every letter
      {"a\x80"
       "a",
       "a\x80"
       "b",
       0, 0xFFF0, -1},          // and it ends the contraction
      {"xaa", "xaz", 1, 1, 0},  // the field ends the contraction: a
      {"xaa", "xaz", 1, 2, 1},
      {"ch", "ci", 0, 0xFFF0, 1},
      {"ch", "ci", 0, 1, 0},
      {"\xC3\xA4"
       "a",
       "aa", 0, 0xFFF0, -1},  // ä is not a, so no contraction
      {"\xC3\xA4"
       "a",
       "\xC3\xA4"
       "a",
       1, 2, 0},  // a cut character: two ill-formed bytes
      {"\xC3\xA4"
       "a",
       "\xC3\xA4"
       "b",
       1, 2, -1},
      // A contraction reaches across a mark of a lower class (the dot
      // below) to the diaeresis; the mark passed over keeps its weights.
      {"a\xCC\xA3\xCC\x88", "a\xCC\x88\xCC\xA3", 0, 0xFFF0, 0},
      {"a\xCC\xA3\xCC\x88", "az", 0, 0xFFF0, 1},
      {"a\xE0\xB8\xB8\xCC\x88", "a\xCC\x88u", 0, 0xFFF0, 1},
      {"a\xE0\xB8\xB8\xCC\x88", "a\xCC\x88v", 0, 0xFFF0, -1},
      {"a\xCC\xA3\xCC\x88\xCC\x81", "a\xCC\x88\xCC\x81", 0, 0xFFF0, 0},
      {"a\xCC\xA3\xCC\x88\xCC\x81", "a\xCC\x88", 0, 0xFFF0, 1},
      {"a\xCC\xA3\xCC\x88",
       "a\xCC\xA3"
       "b",
       0, 0xFFF0, 1},
      // Blocked by a mark of the same class, cut off by a letter or by the
      // field's end, or with only one mark after the letter: no match.
      {"a\xCC\x81\xCC\x88", "a", 0, 0xFFF0, 0},
      {"a\xCC\xA3"
       "b\xCC\x88",
       "ab", 0, 0xFFF0, 0},
      {"xa\xCC\xA3\xCC\x88", "xa", 1, 3, 0},
      {"a\xE0\xB8\xB8", "au", 0, 0xFFF0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    const SortSettings settings = oneField(c.column, c.length, false, false);
    EXPECT_EQ(orderSign(programCompare(model, settings, c.a, c.b)), c.expected);
    EXPECT_EQ(orderSign(programCompare(model, settings, c.b, c.a)), -c.expected);
    EXPECT_EQ(oracleCompare(model, settings, c.a, c.b), c.expected);
  }
}

TEST(CharacterOrder, AgreesWithTheOracleOnFieldsOfMixedText) {
  const WeighedModel model;
  std::mt19937 random(11);
  auto line = [&] {
    std::string s;
    for (std::size_t n = random() % 7; n > 0; --n)
      s += oraclePieces[random() % oraclePieces.size()];
    return s;
  };
  for (int round = 0; round < 40000; ++round) {
    const std::string a = line();
    // Often the same text with one piece changed, so that the difference
    // falls inside and beside characters and contractions.
    std::string b = a;
    if (random() % 3 == 0 || b.empty()) {
      b = line();
    } else {
      b.insert(random() % (b.size() + 1), oraclePieces[random() % oraclePieces.size()]);
      if (random() % 2 == 0) b.erase(random() % b.size(), 1);
    }
    const SortSettings settings =
        oneField(random() % 3, random() % 2 ? 0xFFF0 : random() % 7, false, false);
    SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b) + ", column " +
                 std::to_string(settings.keyFields[0].column) + ", length " +
                 std::to_string(settings.keyFields[0].length));
    const int expected = oracleCompare(model, settings, a, b);
    ASSERT_EQ(orderSign(programCompare(model, settings, a, b)), expected);
    ASSERT_EQ(orderSign(programCompare(model, settings, b, a)), -expected);
  }
}

// The batch sort splits by weights where it can and compares where lines
// of equal weights stand at different bytes; either way it must give the
// order of the comparisons.
TEST(CharacterOrder, BatchSortGivesTheOrderOfTheComparisons) {
  const WeighedModel model;
  std::mt19937 random(3);
  for (int round = 0; round < 80; ++round) {
    Batch batch;
    const std::uint32_t count = 2 + static_cast<std::uint32_t>(random() % 6000);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string line;
      for (std::size_t n = random() % 8; n > 0; --n) line += oraclePieces[random() % 20];
      batch.add(line);
    }
    const SortSettings settings = oneField(round % 3 == 0 ? 1 : 0, round % 4 == 0 ? 4 : 0xFFF0,
                                           round % 7 == 0, round % 5 == 0);
    SCOPED_TRACE("round " + std::to_string(round));
    const LineOrder order(settings, nullptr, batch.base(), &model.weights);
    const std::vector<LineRef> input(batch.lines.begin() + 1, batch.lines.end());
    sortBatch(std::span<LineRef>(batch.lines), order);
    ASSERT_TRUE(inTheOrderOf(order, input, std::span<const LineRef>(batch.lines).subspan(1)));
  }
}

}  // namespace
}  // namespace mirvo::test
