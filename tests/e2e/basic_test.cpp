// End-to-end: sorting through the real binary, with input from a file and
// from a pipe.
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace mirvo::test {
namespace {

TEST(EndToEnd, SortsUnixLinesFromFileAndPipe) {
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "pipe");
    RunSpec spec;
    spec.args = {"/U", "/A"};
    spec.input = "pear\napple\nfig\n";
    spec.inputFromFile = fromFile;
    const RunResult r = runMirvo(spec);
    EXPECT_EQ(r.out, "apple\nfig\npear\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

}  // namespace
}  // namespace mirvo::test
