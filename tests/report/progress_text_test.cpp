// The status line's words: the phase, the bytes read and the share done.
#include "report/progress_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace mirvo {
namespace {

// Formats progress points into a fixed buffer and compares as many characters as the returned
// length says with the expected line. A default point gives the reading phase, where an input size
// of 0 leaves out the share. A point with a pass number gives the merge phase, whose third value
// counts thousandths: 450 is shown as 45 %.
TEST(ProgressText, SaysThePhaseTheBytesAndTheShare) {
  constexpr std::uint64_t mib = 1 << 20;
  struct Case {
    const char* name;
    ProgressPoint point;
    std::uint64_t bytesRead;
    std::uint64_t inputSize;
    std::string line;
  };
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
    std::array<char, 80> text{};
    const std::size_t length = progressText(c.point, c.bytesRead, c.inputSize, text);
    EXPECT_EQ(std::string(text.data(), length), c.line);
  }
}

TEST(ProgressText, IsCutAtTheEndOfItsBuffer) {
  std::array<char, 12> text{};
  const std::size_t length = progressText({}, 5 << 20, 10 << 20, text);
  // The expected text is exactly 12 characters, so the length counts what was stored and no place
  // is kept for a terminating NUL.
  EXPECT_EQ(std::string(text.data(), length), "MIRVO: Lese ");
}

}  // namespace
}  // namespace mirvo
