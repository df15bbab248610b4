// The status line's text and timing, apart from any terminal.
#include "platform/posix/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvo::platform {
namespace {

TEST(ProgressLine, SaysThePhaseTheBytesAndTheShare) {
  constexpr std::uint64_t mib = 1 << 20;
  struct Case {
    const char* name;
    ProgressPoint point;
    std::uint64_t bytesRead;
    std::uint64_t inputSize;
    std::string line;
  };
  // Read sizes round down to whole MByte, so 5 MByte and 7 bytes show as 5. An input size of 0
  // leaves the share out while reading, and a complete read still says 99 %. In a merge pass the
  // third number counts thousandths: 450 gives 45 %. Pass 4 of an expected 3 raises the total to
  // 4.
  const Case cases[] = {
      {"a pipe", {}, 5 * mib + 7, 0, "MIRVO: Lese und sortiere, 5 MByte gelesen"},
      {"a file", {}, 812 * mib, 4060 * mib, "MIRVO: Lese und sortiere, 812 MByte gelesen (20 %)"},
      {"all of a file read",
       {},
       4060 * mib,
       4060 * mib,
       "MIRVO: Lese und sortiere, 4060 MByte gelesen (99 %)"},
      {"a merge pass", {2, 3, 450}, 1000, 1000, "MIRVO: Mischdurchgang 2 von 3, 45 %"},
      {"more passes than expected", {4, 3, 0}, 1000, 0, "MIRVO: Mischdurchgang 4 von 4, 0 %"},
      {"nothing read", {1, 1, 0}, 0, 0, "MIRVO: Mischdurchgang 1 von 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own object, since a second update at the same 5000 ms would fall inside
    // the redraw interval and return nothing.
    ProgressLine line;
    EXPECT_EQ(std::string(line.update(c.point, 5000, c.bytesRead, c.inputSize)), c.line);
  }
}

// Nothing in the first second; then at most one line per interval.
TEST(ProgressLine, ShowsAfterASecondAndRedrawsAFewTimesASecond) {
  ProgressLine line;
  const ProgressPoint reading{};
  EXPECT_TRUE(line.update(reading, 0, 1, 0).empty());
  EXPECT_TRUE(line.update(reading, progressDelayMs - 1, 1, 0).empty());
  EXPECT_FALSE(line.update(reading, progressDelayMs, 1, 0).empty());
  // An update that draws nothing must not restart the interval, or the next one, a millisecond
  // later, would be empty too.
  EXPECT_TRUE(line.update(reading, progressDelayMs + progressIntervalMs - 1, 1, 0).empty());
  EXPECT_FALSE(line.update(reading, progressDelayMs + progressIntervalMs, 1, 0).empty());
}

}  // namespace
}  // namespace mirvo::platform
