// The driver: the exit codes of the phases, and what a fatal error leaves
// behind.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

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
