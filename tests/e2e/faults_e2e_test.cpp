// End-to-end: real failures of the system around the program. A full or
// closed standard output, a reader that goes away (with SIGPIPE at its
// default and ignored), a file-size limit that stops the run file, a
// temporary directory that cannot hold files, a closed or unreadable
// standard input, and an address-space limit that forces the fallback
// layouts of the work area. Each ends with the message and exit code the
// user is promised, and leaves no temporary file behind: a fatal error
// removes them after its message, in every phase.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/message.h"
#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
constexpr bool addressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool addressSanitized = false;
#endif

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
    // The last pass fails on standard output; its input goes too.
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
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
  EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
}

// The reader of a multi-run sort's output goes away after one line, as with
// `| head -1`. With SIGPIPE at its default the program dies by it without a
// word and removes its temporary files; ignored, the write fails with its
// message, and the input file of the last pass goes as after any error.
TEST(EndToEndFaults, ReaderGoesAway) {
  // fd 3 carries the program's exit status past the pipe.
  const std::string pipeline =
      "exec 3>&1; { \"$MIRVO\" /U /A /M100k; echo \"exit $?\" >&3; } | head -1 >/dev/null";
  struct Case {
    const char* name;
    std::string prefix;
    std::string out;
    std::string err;
  };
  const Lines big = makeLines(60000);
  for (const Case& c :
       {Case{"default SIGPIPE", "", "exit 141\n", ""},
        Case{"ignored SIGPIPE", "trap '' PIPE; ", "exit 2\n", messageBytes(Message::writeError)}}) {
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
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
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
        job.args = {"/U", "/A", "/M100k"};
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
          EXPECT_TRUE(sameOutput(r.out, lines->sorted));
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

// Too few handles for a temporary file, its keeper of the lock or its move
// off a closed standard handle: the open fails with its message and leaves
// no file, at every limit; with handles enough the sort succeeds. The
// limits are swept, since the handles that the test's own caller passes on
// (a make's jobserver) take some of them; below some limit the loader
// cannot even start the program (exit 127).
TEST(EndToEndFaults, AShortageOfHandlesLeavesNoFile) {
  // The sanitizers' runtime needs handles of its own: short of them it
  // stops the program with reports of its own, or spins for ever at the
  // start when standard error is closed.
  if (addressSanitized) GTEST_SKIP() << "the sanitizers' runtime needs handles of its own";
  for (const char* before : {"", "exec 2>&-; "}) {
    const bool errorClosed = *before != 0;
    SCOPED_TRACE(errorClosed ? "standard error closed" : "standard handles open");
    bool failedToOpen = false;
    bool sorted = false;
    for (int limit = 3; limit <= 16 && !sorted; ++limit) {
      SCOPED_TRACE("ulimit -n " + std::to_string(limit));
      ScratchDirectory scratch;
      RunSpec job;
      job.shell = std::string(before) + "ulimit -n " + std::to_string(limit) +
                  "; exec \"$MIRVO\" /U /A /M100k";
      job.input = multiRun().input;
      job.workingDirectory = scratch.sub("cwd");
      job.env = {{"TMP", scratch.sub("tmp")}};
      const RunResult r = runMirvo(job);
      if (r.exitCode == 0) {
        sorted = true;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(sameOutput(r.out, multiRun().sorted));
      } else if (r.exitCode == 2) {
        failedToOpen = true;
        EXPECT_TRUE(errorClosed || r.err == messageBytes(Message::cannotOpenTempWrite) ||
                    r.err == messageBytes(Message::cannotOpenTempRead))
            << r.err;
        EXPECT_EQ(r.out, "");
      } else {
        EXPECT_EQ(r.exitCode, 127) << r.err;
      }
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
      EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
    }
    EXPECT_TRUE(failedToOpen);
    EXPECT_TRUE(sorted);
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
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
  }
}

// A full temporary directory, while the runs are written and while a merge
// pass writes runs: a file system of its own (a tmpfs in a mount namespace
// of its own, as root or in a user namespace), listed after the sort ends.
// The sort keeps its message and code, and the file system is empty again.
TEST(EndToEndFaults, AFullTemporaryDirectoryIsLeftEmpty) {
  const std::string script =
      "$UNSHARE sh -c 'mount -t tmpfs -o size=$SIZE tmpfs \"$TMP\" || exit 99; "
      "\"$MIRVO\" /U /A /M100k; rc=$?; ls -A \"$TMP\" >\"$LISTING\"; exit $rc'";
  std::string unshare;
  for (const char* candidate : {"unshare -m", "unshare -rm"}) {
    ScratchDirectory scratch;
    RunSpec probe;
    probe.shell = script;
    probe.env = {{"UNSHARE", candidate},
                 {"SIZE", "64k"},
                 {"TMP", scratch.sub("tmp")},
                 {"LISTING", scratch.path() + "/listing"}};
    if (runMirvo(probe).exitCode == 0) {
      unshare = candidate;
      break;
    }
  }
  if (unshare.empty()) GTEST_SKIP() << "no mount namespace of its own to mount a tmpfs in";
  // 35 batches of 4095 lines: the batch phase writes the input's size, and
  // the first of two passes needs that and one group's output at its peak.
  const Lines lines = makeLines(140000);
  const std::size_t kib = lines.input.size() / 1024;
  struct Case {
    const char* name;
    std::size_t sizeKib;
  };
  for (const Case& c : {Case{"while the runs are written", kib / 2},
                        Case{"while a merge pass writes runs", kib * 13 / 10}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    RunSpec job;
    job.shell = script;
    job.input = lines.input;
    job.env = {{"UNSHARE", unshare},
               {"SIZE", std::to_string(c.sizeKib) + "k"},
               {"TMP", scratch.sub("tmp")},
               {"LISTING", scratch.path() + "/listing"}};
    expectResult(runMirvo(job), {"", messageBytes(Message::writeError), 2});
    EXPECT_EQ(readFile(scratch.path() + "/listing"), "");
  }
}

// A read error of standard input after runs were written (a connection
// that breaks), and the last pass's input file cut short under it: each
// keeps its message and code and leaves nothing in the temporary directory.
TEST(EndToEndFaults, AReadErrorInEitherPhaseLeavesNothing) {
  {
    SCOPED_TRACE("standard input, batch phase");
    ScratchDirectory scratch;
    RunSpec job;
    job.args = {"/U", "/A", "/M100k"};
    job.input = makeLines(60000).input;
    job.inputFromFile = false;
    job.inputEndsInReset = true;
    job.env = {{"TMP", scratch.sub("tmp")}};
    expectResult(runMirvo(job), {"", messageBytes(Message::inputReadError), 2});
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
  }
  {
    SCOPED_TRACE("temporary input file, last pass");
    ScratchDirectory scratch;
    const std::string tmp = scratch.sub("tmp");
    RunSpec job;
    job.args = {"/U", "/A", "/M100k"};
    job.input = multiRun().input;
    job.env = {{"TMP", tmp}};
    job.whileOutputHeld = [&](int processId) {
      const std::string input = tmp + "/" + tempFileName(processId, 'I');
      ASSERT_EQ(truncate(input.c_str(), 0), 0);
    };
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.err, messageBytes(Message::tempReadError));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(multiRun().sorted.compare(0, r.out.size(), r.out), 0);
    EXPECT_TRUE(listDirectory(tmp).empty());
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
  // A table that the data file does not hold: the module, and ICU with it,
  // must be loaded, which takes far more room than the program itself.
  const std::vector<std::string> fromIcu = {"/U", "/C49,737"};
  for (const std::vector<std::string>* arguments :
       std::initializer_list<const std::vector<std::string>*>{&shortLine, &longLine, &fromIcu}) {
    SCOPED_TRACE(arguments == &fromIcu    ? "table from ICU"
                 : arguments == &longLine ? "long command line"
                                          : "short command line");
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
