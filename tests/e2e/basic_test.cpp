// End-to-end: sorting through the real binary, with input from a file and
// from a pipe.
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace mirvo::test {
namespace {

TEST(EndToEnd, SortsUnixLinesFromFileAndPipe) {
  RunSpec job;
  job.args = {"/U", "/A"};
  job.input = "pear\napple\nfig\n";
  expectFromFileAndPipe("/U /A", job, {"apple\nfig\npear\n", "", 0});
}

}  // namespace
}  // namespace mirvo::test
