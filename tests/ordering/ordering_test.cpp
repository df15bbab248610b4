// The output order: key fields, directions, tables, stability and /R.
#include "ordering/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collate/collating_table.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// Runs the whole program in process on a fake platform, with the input served as standard input
// and "/U " put before the arguments. A nonzero exit code fails the test and shows the error text,
// but does not stop it: whatever output there is still goes back to the caller.
std::string sortLines(const std::string& arguments, const std::string& input) {
  FakePlatform os;
  os.standardInputData = input;
  EXPECT_EQ(runInProcess(os, "/U " + arguments), 0u) << os.standardErrorData;
  return os.standardOutputData;
}

TEST(Ordering, KeyFieldsAndDirections) {
  struct Case {
    const char* arguments;
    const char* input;
    const char* output;
  };
  // Columns count from 1 and earlier fields weigh first. With "/A /+5,2 /-1,3" the first key of
  // "ccc_11" is "11", which puts it ahead of both lines with "12"; those tie, so their first three
  // bytes decide in descending order, "bbb" before "aaa". With "/A /+1,3" both lines have the key
  // "abc", so "abcY" stays ahead of "abcX" as in the input.
  const Case cases[] = {
      {"/A", "b\na\nc\n", "a\nb\nc\n"},
      {"/A /+1,3", "abcY\nabcX\n", "abcY\nabcX\n"},
      {"/A", "abc\nab\n", "ab\nabc\n"},
      {"/A /-1", "ab\nabc\n", "abc\nab\n"},
      // Short lines without a byte at the field's column come first.
      {"/A /+3", "xxb\nx\nxxa\ny\n", "x\ny\nxxa\nxxb\n"},
      {"/A /-3", "xxb\nx\nxxa\ny\n", "xxb\nxxa\nx\ny\n"},
      {"/A /+5,2 /-1,3", "aaa_12\nbbb_12\nccc_11\n", "ccc_11\nbbb_12\naaa_12\n"},
      {"/A", "\xe4\nz\n", "z\n\xe4\n"},
      {"/A", "a\nZ\n", "Z\na\n"},
      {"/O", "abc\nABC\nAbc\n", "abc\nABC\nAbc\n"},
      {"/O",
       "Stra\xe1"
       "e\nSTRASF\nSTRASE\nStrasd\n",
       "Strasd\nStra\xe1"
       "e\nSTRASE\nSTRASF\n"},
      {"/O",
       "apfel\nApfel\n\x8e"
       "pfel\nZ\n",
       "apfel\nApfel\n\x8e"
       "pfel\nZ\n"},
      {"/O /R",
       "apfel\nApfel\n\x8e"
       "pfel\n",
       "\x8e"
       "pfel\nApfel\napfel\n"},
      {"/R /A", "b\na\nb\n", "b\nb\na\n"},
      {"", "\nb\n", "\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    SCOPED_TRACE(c.input);
    EXPECT_EQ(sortLines(c.arguments, c.input), c.output);
  }
}

// Each piece needs its end character: empty pieces are kept, but text after the last end is
// dropped. So "a\n\nb\n" gives "a", "" and "b", with no extra empty line at the end.
std::vector<std::string> splitOn(const std::string& text, char end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == end) {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// Lines with equal keys must be reversed too, so a stable descending sort would not pass. Under /O
// "a" and "A" tie: the input a, A comes out as a, A, and with /R as A, a.
TEST(Ordering, ReverseIsTheExactReverseForEveryInput) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    const int lines = 1 + static_cast<int>(random() % 300);
    for (int i = 0; i < lines; ++i) {
      // Lengths of 0 to 5 over six characters give many repeats, empty lines, and lines too short
      // to have a byte at column 3 for "/A /-3".
      const int length = static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k) input.push_back("aAbB\xe4\x84"[random() % 6]);
      input.push_back('\n');
    }
    for (const char* keys : {"/O", "/A", "/O /+2,2 /-1,1", "/A /-3"}) {
      SCOPED_TRACE(keys);
      std::vector<std::string> forward = splitOn(sortLines(keys, input), '\n');
      const std::vector<std::string> backward =
          splitOn(sortLines(std::string(keys) + " /R", input), '\n');
      std::reverse(forward.begin(), forward.end());
      EXPECT_EQ(forward, backward);
    }
  }
}

TEST(Ordering, LargestBatchOfEqualLinesKeepsItsOrderWithoutRecursion) {
  std::string input;
  std::string expected;
  // The numbers make equal keys tell apart in the output. Were they compared as text, "same 10"
  // would come before "same 2" and the output would no longer match the input.
  for (int i = 0; i < 65279; ++i) {
    const std::string digits = std::to_string(i);
    input += "same " + digits + "\n";
  }
  FakePlatform os;
  os.standardInputData = input;
  os.standardInputType = handleTypeFile;
  // Equal keys: only the first four bytes are compared.
  EXPECT_EQ(runInProcess(os, "/U /A /+1,4 /M8m"), 0u);
  EXPECT_EQ(os.standardOutputData, input);
}

// Lines of `text` joined back to back, numbered 1 to n in slots 1 to n.
struct NumberedBatch {
  std::string bytes;
  // Slot 0 is a placeholder that holds no line, so the size of the vector is also the number of
  // the next line.
  std::vector<LineRef> slots{LineRef{}};

  explicit NumberedBatch(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      // The offset and the sequence are taken before the line is added: "b2" then "a9" get offsets
      // 0 and 2, sequences 1 and 2.
      slots.push_back(LineRef{static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint16_t>(line.size()),
                              static_cast<std::uint16_t>(slots.size())});
      bytes += line;
    }
  }
  // Points into the joined text, so an order built on it holds only while this batch stays in
  // place and its text is unchanged.
  const std::uint8_t* base() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
  // Reorders the slots in place and leaves the text where it is, so afterwards each slot still
  // carries the sequence it had in the input.
  std::vector<std::string> sorted(const LineOrder& order) {
    sortBatch(slots, order);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < slots.size(); ++i) {
      out.push_back(bytes.substr(slots[i].text, slots[i].length));
    }
    return out;
  }
};

// Both lines read "ab", at offsets 0 and 2, so the keys tie and the sequence alone decides. A line
// does not come before itself, as a strict order requires; with reverse set, the higher sequence
// goes first.
TEST(Ordering, LineOrderIsTotalAndDecidesBySequenceLast) {
  SortSettings settings;
  applyDerivedSettings(settings);
  const std::uint8_t text[] = "abab";
  const LineRef first{0, 2, 1};
  const LineRef second{2, 2, 2};
  const LineOrder order(settings, nullptr, text);
  EXPECT_TRUE(order.before(first, second));
  EXPECT_FALSE(order.before(second, first));
  EXPECT_FALSE(order.before(first, first));
  settings.reverse = 1;
  const LineOrder reversed(settings, nullptr, text);
  EXPECT_TRUE(reversed.before(second, first));
  EXPECT_FALSE(reversed.before(first, second));
}

TEST(Ordering, SortBatchOverSlotsAndAnOrder) {
  const std::vector<std::string> lines = {"b2", "a9", "B1", "a1", "", "b2"};
  struct Case {
    const char* name;
    std::vector<KeyField> fields;
    bool table;
    std::vector<std::string> expected;
  };
  // In the descending case the second bytes run 9, 2, 2, 1, 1. "B1" precedes "a1" because it came
  // earlier in the input, and the empty line, with no second byte, goes last.
  const Case cases[] = {
      {"whole line, bytes", {}, false, {"", "B1", "a1", "a9", "b2", "b2"}},
      {"whole line, built-in table", {}, true, {"", "a1", "a9", "B1", "b2", "b2"}},
      {"second byte descending", {{1, 1, 1}}, false, {"a9", "b2", "b2", "B1", "a1", ""}},
      {"first byte, then second",
       {{0, 1, 0}, {1, 1, 1}},
       false,
       {"", "B1", "a9", "a1", "b2", "b2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortSettings settings;
    // Fields are appended in order of weight; with none the count stays 0 and the whole line is
    // the key.
    for (const KeyField& field : c.fields) settings.keyFields[settings.keyFieldCount++] = field;
    applyDerivedSettings(settings);
    NumberedBatch batch(lines);
    // Without a table bytes compare by value, so "B1" (0x42) sorts before "a1" (0x61); the
    // built-in table puts "B1" after "a9".
    const LineOrder order(settings, c.table ? builtInTable.data() : nullptr, batch.base());
    const std::vector<std::string> got = batch.sorted(order);
    EXPECT_EQ(got, c.expected);
    // Equal lines keep their input order.
    for (std::size_t i = 1; i + 1 < got.size(); ++i) {
      if (got[i - 1] == got[i]) {
        EXPECT_LT(batch.slots[i].sequence, batch.slots[i + 1].sequence);
      }
    }
  }
  // A batch of none or one line is left as it is.
  NumberedBatch one({"x"});
  SortSettings settings;
  applyDerivedSettings(settings);
  EXPECT_EQ(one.sorted(LineOrder(settings, nullptr, one.base())), std::vector<std::string>{"x"});
  // Only the placeholder slot exists here, so there is nothing to read out after the sort.
  NumberedBatch none({});
  EXPECT_TRUE(none.sorted(LineOrder(settings, nullptr, none.base())).empty());
}

}  // namespace
}  // namespace mirvo::test
