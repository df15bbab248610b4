// End-to-end: sorting through the real binary, with input from a file and
// from a pipe.
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace mirvo::test {
namespace {

TEST(EndToEnd, SortsUnixLinesFromFileAndPipe) {
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "pipe");
    RunSpec job;
    job.args = {"/U", "/A"};
    job.input = "pear\napple\nfig\n";
    job.inputFromFile = fromFile;
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.out, "apple\nfig\npear\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

}  // namespace
}  // namespace mirvo::test
