// End-to-end: real failures of the system around the program. A full or
// closed standard output, a reader that goes away (with SIGPIPE at its
// default and ignored), a file-size limit that stops the run file, a
// temporary directory that cannot hold files, a closed or unreadable
// standard input, and an address-space limit that forces the fallback
// layouts of the work area. Each ends with the message and exit code the
// user is promised and leaves behind what it should.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/run_file.h"
#include "support/message.h"
#include "support/run_binary.h"

namespace mirvo::test {
namespace {

// LF-ended lines in scrambled order, and the same lines sorted by bytes.
Lines makeLines(std::size_t count) { return numberedLines(count, "line ", " of the input"); }

// Three batches in the smallest work area, two merge passes; and one batch.
const Lines& multiRun() {
  static const Lines lines = makeLines(12000);
  return lines;
}
const Lines& oneBatch() {
  static const Lines lines = makeLines(500);
  return lines;
}

// Checks that a file is made of runs (a 4-byte length and that many bytes,
// back to back) holding `lineBytes` bytes of lines in all.
void expectRunFile(const std::string& data, std::size_t lineBytes) {
  std::size_t at = 0;
  std::size_t total = 0;
  while (at + 4 <= data.size()) {
    const std::size_t n = decodeRunHeader(reinterpret_cast<const std::uint8_t*>(data.data()) + at);
    at += 4 + n;
    total += n;
  }
  EXPECT_EQ(at, data.size());
  EXPECT_EQ(total, lineBytes);
}

TEST(EndToEndFaults, FullStandardOutput) {
  for (const Lines* lines : {&oneBatch(), &multiRun()}) {
    const bool runs = lines == &multiRun();
    SCOPED_TRACE(runs ? "through runs" : "one batch");
    ScratchDirectory scratch;
    RunSpec job;
    job.args = {"/U", "/A", "/M100k"};
    job.input = lines->input;
    job.outputPath = "/dev/full";
    job.workingDirectory = scratch.sub("cwd");
    job.env = {{"TMP", scratch.sub("tmp")}};
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.err, messageBytes(Message::writeError));
    EXPECT_EQ(r.exitCode, 2);
    // The last pass fails on standard output; its input stays behind.
    const std::vector<std::string> left = listDirectory(scratch.path() + "/tmp");
    if (runs) {
      ASSERT_EQ(left, std::vector<std::string>{tempFileName(r.processId, 'I')});
      expectRunFile(readFile(scratch.path() + "/tmp/" + left[0]), lines->input.size());
    } else {
      EXPECT_TRUE(left.empty());
    }
    EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
  }
}

// A file-size limit stops the first run part way; the program ignores the
// signal it raises, so that the write fails instead.
TEST(EndToEndFaults, RunFileWriteFailsAtTheFileSizeLimit) {
  ScratchDirectory scratch;
  RunSpec job;
  job.shell = "ulimit -f 100; exec \"$MIRVO\" /U /A /M100k";
  job.input = multiRun().input;
  job.workingDirectory = scratch.sub("cwd");
  job.env = {{"TMP", scratch.sub("tmp")}};
  const RunResult r = runMirvo(job);
  EXPECT_EQ(r.err, messageBytes(Message::writeError));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listDirectory(scratch.path() + "/tmp"),
            std::vector<std::string>{tempFileName(r.processId, 'O')});
}

// The reader of a multi-run sort's output goes away after one line, as with
// `| head -1`. With SIGPIPE at its default the program dies by it without a
// word and removes its temporary files; ignored, the write fails with its
// message, and the input file of the last pass stays as after any error.
TEST(EndToEndFaults, ReaderGoesAway) {
  // fd 3 carries the program's exit status past the pipe.
  const std::string pipeline =
      "exec 3>&1; { \"$MIRVO\" /U /A /M100k; echo \"exit $?\" >&3; } | head -1 >/dev/null";
  struct Case {
    const char* name;
    std::string prefix;
    std::string out;
    std::string err;
    bool inputFileLeft;
  };
  const Lines big = makeLines(60000);
  for (const Case& c : {Case{"default SIGPIPE", "", "exit 141\n", "", false},
                        Case{"ignored SIGPIPE", "trap '' PIPE; ", "exit 2\n",
                             messageBytes(Message::writeError), true}}) {
    fromFileAndPipe(c.name, [&](bool fromFile) {
      ScratchDirectory scratch;
      RunSpec job;
      job.shell = c.prefix + pipeline;
      job.workingDirectory = scratch.sub("cwd");
      job.env = {{"TMP", scratch.sub("tmp")}};
      job.input = big.input;
      job.inputFromFile = fromFile;
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      const std::vector<std::string> left = listDirectory(scratch.path() + "/tmp");
      if (c.inputFileLeft) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].substr(7), "I.TMP");
      } else {
        EXPECT_TRUE(left.empty());
      }
    });
  }
}

// TMP names a directory that does not exist, or a regular file: one batch
// needs no temporary file and succeeds; runs cannot be written.
TEST(EndToEndFaults, TemporaryDirectoryThatCannotHoldFiles) {
  struct Case {
    const char* name;
    std::string tmp;  // below the scratch directory
  };
  for (const Case& c : {Case{"missing directory", "missing"}, Case{"regular file", "file"},
                        Case{"below a regular file", "file/sub"}}) {
    for (const Lines* lines : {&oneBatch(), &multiRun()}) {
      const bool runs = lines == &multiRun();
      fromFileAndPipe(std::string(c.name) + (runs ? ", runs" : ", one batch"), [&](bool fromFile) {
        ScratchDirectory scratch;
        writeFile(scratch.path() + "/file", "keep");
        RunSpec job;
        job.args = {"/U", "/A"};
        job.input = lines->input;
        job.inputFromFile = fromFile;
        job.workingDirectory = scratch.sub("cwd");
        job.env = {{"TMP", scratch.path() + "/" + c.tmp}};
        const RunResult r = runMirvo(job);
        if (runs) {
          EXPECT_EQ(r.err, messageBytes(Message::cannotOpenTempWrite));
          EXPECT_EQ(r.exitCode, 2);
          EXPECT_EQ(r.out, "");
        } else {
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(r.exitCode, 0);
          EXPECT_TRUE(r.out == lines->sorted);
        }
        std::vector<std::string> left = listDirectory(scratch.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"cwd", "file"}));
        EXPECT_EQ(readFile(scratch.path() + "/file"), "keep");
        EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
      });
    }
  }
}

// Started with a standard handle closed: the program's own files never take
// its number, so sorted output cannot land in a temporary file, and reading
// or writing the closed handle fails with its message.
TEST(EndToEndFaults, StandardHandlesClosedOrUnusable) {
  struct Case {
    const char* name;
    std::string shell;
    const Lines* lines;
    std::string err;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"output closed, one batch", "exec >&-; exec \"$MIRVO\" /U /A /M100k", &oneBatch(),
       messageBytes(Message::writeError), 2},
      {"output closed, runs", "exec >&-; exec \"$MIRVO\" /U /A /M100k", &multiRun(),
       messageBytes(Message::writeError), 2},
      {"input closed", "exec <&-; exec \"$MIRVO\" /U /A /M100k", &oneBatch(),
       messageBytes(Message::inputReadError), 2},
      {"input closed, size from input", "exec <&-; exec \"$MIRVO\" /U /A", &oneBatch(),
       messageBytes(Message::handleTypeFailed), 2},
      {"input a directory", "exec \"$MIRVO\" /U /A < /", &oneBatch(),
       messageBytes(Message::inputReadError), 2},
      // A message that cannot be written does not change the exit code.
      {"error output closed", "exec 2>&-; exec \"$MIRVO\" /X", &oneBatch(), "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    RunSpec job;
    job.shell = c.shell;
    job.input = c.lines->input;
    job.workingDirectory = scratch.sub("cwd");
    job.env = {{"TMP", scratch.sub("tmp")}};
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
    const std::vector<std::string> left = listDirectory(scratch.path() + "/tmp");
    if (c.lines == &multiRun()) {
      // The last pass's input, still in run format: not one sorted line was
      // written into it.
      ASSERT_EQ(left, std::vector<std::string>{tempFileName(r.processId, 'I')});
      expectRunFile(readFile(scratch.path() + "/tmp/" + left[0]), c.lines->input.size());
    } else {
      EXPECT_TRUE(left.empty());
    }
  }
}

// An address-space limit just large enough for the program makes it refuse
// /M2000m and fall back to the smallest layouts. The limit that leaves room
// for exactly the smallest one depends on the binary and its libraries, so it
// is found by bisection: the smallest limit under which the sort succeeds.
TEST(EndToEndFaults, AddressSpaceLimitForcesTheFallbackLayouts) {
  const Lines& lines = multiRun();
  ScratchDirectory scratch;
  const auto runUnder = [&](long kilobytes) {
    RunSpec job;
    job.shell = "ulimit -v " + std::to_string(kilobytes) + "; exec \"$MIRVO\" /U /A /D /M2000m";
    job.input = lines.input;
    job.workingDirectory = scratch.sub("cwd");
    job.env = {{"TMP", scratch.sub("tmp")}};
    return runMirvo(job);
  };
  const auto sorts = [&](const RunResult& r) { return r.exitCode == 0 && r.out == lines.sorted; };
  const auto shows = [](const RunResult& r, std::uint32_t total, std::uint32_t output) {
    return r.err.find(std::to_string(total) + " Byte") != std::string::npos &&
           r.err.find(std::to_string(output) + " Byte") != std::string::npos;
  };

  long high = 1L << 20;  // 1 GiB: the program fits, /M2000m does not
  const RunResult generous = runUnder(high);
  if (!sorts(generous)) GTEST_SKIP() << "this build does not run under ulimit -v";
  EXPECT_TRUE(shows(generous, 229376, 65536)) << generous.err;
  long low = 1024;
  while (high - low > 1) {
    const long middle = (low + high) / 2;
    (sorts(runUnder(middle)) ? high : low) = middle;
  }
  const RunResult tightest = runUnder(high);
  ASSERT_TRUE(sorts(tightest));
  EXPECT_TRUE(shows(tightest, 180224, 16384)) << tightest.err;
  EXPECT_NE(tightest.err.find("4096 Zeilen"), std::string::npos);
  EXPECT_NE(tightest.err.find("131072 Byte"), std::string::npos);
  EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());

  // Somewhat less, and not even the smallest layout fits.
  const RunResult tooTight = runUnder(high - 32);
  EXPECT_EQ(tooTight.err, messageBytes(Message::notEnoughMemory));
  EXPECT_EQ(tooTight.exitCode, 2);
  EXPECT_EQ(tooTight.out, "");
}

// Below what the sort needs and above what the loader needs, an address-
// space limit ends the program with the lack-of-memory message, never by a
// signal or in the runtime's words. With a long command line the argument
// string is what runs short first; with a short one, the path buffers or
// the work area. The sorting limit is found by bisection, and the band under
// it is sampled; the loader's own failure (exit 127) lies below the band.
TEST(EndToEndFaults, AddressSpaceBelowTheProgramsNeedsGivesTheMemoryMessage) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  const std::string input = "b\na\n";
  const std::vector<std::string> shortLine = {"/A", "/U"};
  std::vector<std::string> longLine = {"/A"};
  longLine.resize(100001, "/U");
  for (const std::vector<std::string>* arguments :
       std::initializer_list<const std::vector<std::string>*>{&shortLine, &longLine}) {
    SCOPED_TRACE(arguments->size() > 2 ? "long command line" : "short command line");
    ScratchDirectory scratch;
    const auto runUnder = [&](long bytes) {
      RunSpec job;
      job.program = "/usr/bin/prlimit";
      job.args = {"--as=" + std::to_string(bytes), binaryPath()};
      job.args.insert(job.args.end(), arguments->begin(), arguments->end());
      job.input = input;
      job.workingDirectory = scratch.sub("cwd");
      job.env = {{"TMP", scratch.sub("tmp")}};
      return runMirvo(job);
    };
    const auto sorts = [](const RunResult& r) { return r.exitCode == 0 && r.out == "a\nb\n"; };
    long high = 64L << 20;
    if (!sorts(runUnder(high))) GTEST_SKIP() << "this build does not run under prlimit --as";
    long low = 1L << 20;
    while (high - low > 4096) {
      const long middle = (low + high) / 2;
      (sorts(runUnder(middle)) ? high : low) = middle;
    }
    int messages = 0;
    for (long below = 4096; below <= (1L << 20); below += 16384) {
      const RunResult r = runUnder(high - below);
      // The need varies a little from run to run, so a limit near the
      // bisected one may still sort; far below it the loader fails.
      if (sorts(r) || (r.exitCode == 127 && r.err.rfind("MIRVO", 0) != 0)) continue;
      SCOPED_TRACE("limit " + std::to_string(high - below));
      EXPECT_EQ(r.err, messageBytes(Message::notEnoughMemory));
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      ++messages;
    }
    EXPECT_GT(messages, 0);
  }
}

}  // namespace
}  // namespace mirvo::test
