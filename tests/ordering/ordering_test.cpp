// The output order: key fields, directions, tables, stability and /R.
#include "ordering/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/in_process.h"

namespace mirvo::test {
namespace {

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

TEST(Ordering, ReverseIsTheExactReverseForEveryInput) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    const int lines = 1 + static_cast<int>(random() % 300);
    for (int i = 0; i < lines; ++i) {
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

TEST(Ordering, CompareLinesIsTotalAndDecidesBySequenceLast) {
  FakePlatform os;
  Context ctx(os);
  SortSettings settings;
  applyDerivedSettings(settings);
  const std::uint8_t text[] = "abab";
  ctx.order = LineOrder(settings, nullptr, text);
  const LineRef first{0, 2, 1};
  const LineRef second{2, 2, 2};
  EXPECT_EQ(compareLines(ctx, first, second), Outcome::aFirst);
  EXPECT_EQ(compareLines(ctx, second, first), Outcome::bFirst);
  EXPECT_EQ(compareLines(ctx, first, first), Outcome::equal);
  settings.reverse = 1;
  ctx.order = LineOrder(settings, nullptr, text);
  EXPECT_EQ(compareLines(ctx, first, second), Outcome::bFirst);
}

}  // namespace
}  // namespace mirvo::test
