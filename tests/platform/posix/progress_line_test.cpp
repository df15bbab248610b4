// The status line's timing, and its text in the words it is handed, apart
// from any terminal.
#include "platform/posix/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mirvo::platform {
namespace {

// Words that show what they were given.
std::size_t pointWords(const ProgressPoint& point, std::uint64_t bytesRead, std::uint64_t inputSize,
                       std::span<char> text) {
  const std::string words = std::to_string(point.pass) + " " + std::to_string(bytesRead) + " " +
                            std::to_string(inputSize);
  const std::size_t length = std::min(words.size(), text.size());
  std::copy_n(words.begin(), length, text.begin());
  return length;
}

TEST(ProgressLine, DrawsTheWordsItIsHandedAndNoneWithout) {
  ProgressLine silent;
  EXPECT_TRUE(silent.update({}, 5000, 7, 9).empty());
  ProgressLine line;
  line.setWording(pointWords);
  EXPECT_EQ(std::string(line.update({2, 3, 0}, 5000, 7, 9)), "2 7 9");
}

// Nothing in the first second; then at most one line per interval.
TEST(ProgressLine, ShowsAfterASecondAndRedrawsAFewTimesASecond) {
  ProgressLine line;
  line.setWording(pointWords);
  const ProgressPoint reading{};
  EXPECT_TRUE(line.update(reading, 0, 1, 0).empty());
  EXPECT_TRUE(line.update(reading, progressDelayMs - 1, 1, 0).empty());
  EXPECT_FALSE(line.update(reading, progressDelayMs, 1, 0).empty());
  EXPECT_TRUE(line.update(reading, progressDelayMs + progressIntervalMs - 1, 1, 0).empty());
  EXPECT_FALSE(line.update(reading, progressDelayMs + progressIntervalMs, 1, 0).empty());
}

}  // namespace
}  // namespace mirvo::platform
