// The driver: the version check, the exit codes of the phases, and what a
// fatal error leaves behind.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// The lowest passing version is 2.10, compared as a pair: 3.0 passes although its minor number is
// below 10, and 1.99 fails although its minor number is above it.
TEST(Driver, VersionCheckComparesMajorAndMinorTogether) {
  struct Case {
    std::uint64_t major;
    std::uint64_t minor;
    bool passes;
  };
  const Case cases[] = {{2, 10, true}, {3, 0, true},   {20, 45, true},
                        {2, 9, false}, {1, 99, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    FakePlatform os;
    // The lines arrive out of order, so sorted output shows that the sort itself ran once the
    // check had passed.
    os.standardInputData = "b\r\na\r\n";
    os.systemValues.values[11] = c.major;
    os.systemValues.values[12] = c.minor;
    EXPECT_EQ(runInProcess(os, ""), c.passes ? 0u : 2u);
    EXPECT_EQ(os.standardErrorData, c.passes ? "" : messageBytes(Message::versionTooOld));
    EXPECT_EQ(os.standardOutputData, c.passes ? "a\r\nb\r\n" : "");
  }
}

TEST(Driver, FailingWriteToStandardErrorKeepsTheExitCode) {
  FakePlatform os;
  // Writes fail with error 5 from the first one on, so the message cannot get out; the exit code
  // must still be 1, not the 2 of a failed write.
  os.faults = {failing(Service::write, 5, 1, true)};
  EXPECT_EQ(runInProcess(os, "/X"), 1u);
}

TEST(Driver, EmptyInputWritesNothingAndCreatesNoFile) {
  FakePlatform os;
  EXPECT_EQ(runInProcess(os, "/U"), 0u);
  EXPECT_EQ(os.standardOutputData, "");
  EXPECT_TRUE(os.files.empty());
  EXPECT_EQ(os.memoryInUse, 0u);
}

}  // namespace
}  // namespace mirvo::test
