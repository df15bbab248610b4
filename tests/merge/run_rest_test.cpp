// A run's last line found from its end: where the forward cut would end it,
// and nothing where the bytes cannot tell.
#include "merge/run_rest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvo {
namespace {

// Checks that the last line of a run, taken from its end, is the one a forward cut would give. A
// helper turns a string into the line-end form both tests pass on. One test settles which line
// ends allow this, the other which line a given tail yields, if any.
LineEnd lineEndOf(const std::string& bytes) {
  LineEnd lineEnd;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    lineEnd.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
  // Holds the last byte's index, not the length: "\r\n" gives 1, an empty line end -1.
  lineEnd.lastIndex = static_cast<std::int32_t>(bytes.size()) - 1;
  return lineEnd;
}

TEST(RunRest, OnlyLineEndsThatCannotOverlapThemselvesAreFoundFromTheEnd) {
  struct Case {
    std::string lineEnd;
    bool found;
  };
  // A line end overlaps itself when it starts and ends with the same shorter part, as "aba" does
  // with "a" and "abab" with "ab"; "aab" has no such part.
  const Case cases[] = {
      {"\n", true},      {"\r\n", true}, {"ab", true},    {"\n\n", false},
      {"\r\n\r", false}, {"aba", false}, {"abab", false}, {"aab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineEnd);
    EXPECT_EQ(lastLineFoundFromEnd(lineEndOf(c.lineEnd), 0), c.found);
  }
  // Records of 8 bytes are cut by length, so the line end refused above does not matter here.
  EXPECT_TRUE(lastLineFoundFromEnd(lineEndOf("\n\n"), 8));
}

TEST(RunRest, TheLastLineIsTheOneTheCutEndsLast) {
  struct Case {
    const char* name;
    std::string lineEnd;
    std::uint32_t fixedLength;
    std::string tail;
    std::optional<std::string> last;
  };
  // Used with a line end on both sides, so that only its length can rule it out.
  const std::string longLine(65520, 'x');
  const Case cases[] = {
      {"LF", "\n", 0, "ine\nab\n", "ab"},
      {"empty last line", "\n", 0, "ab\n\n", ""},
      {"CR LF with a lone LF and CR in the line", "\r\n", 0, "q\r\nb\nc\r\r\n", "b\nc\r"},
      {"records hold line ends as bytes", "\n", 3, "a\nb\nc\n", "\nc\n"},
      {"records", "", 4, "xxabcd", "abcd"},
      {"no line end at the end", "\n", 0, "ab\ncd", std::nullopt},
      {"no line end before the last", "\n", 0, "abcd\n", std::nullopt},
      {"shorter than a record", "", 8, "abcd", std::nullopt},
      {"longer than a line may be", "\n", 0, "\n" + longLine + "\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.tail.data());
    const std::optional<LineAt> at = lastLineOf(lineEndOf(c.lineEnd), c.fixedLength, bytes,
                                                static_cast<std::uint32_t>(c.tail.size()));
    ASSERT_EQ(at.has_value(), c.last.has_value());
    if (at) {
      EXPECT_EQ(c.tail.substr(at->start, at->length), *c.last);
    }
  }
}

}  // namespace
}  // namespace mirvo
