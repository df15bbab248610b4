// End-to-end: inputs larger than the work area. They are sorted in batches,
// written as runs to temporary files and merged in passes; the result must
// be byte for byte the result of one batch, keep equal keys in input order
// across runs, leave no temporary file, and be reported by /D with the memory
// report once and the count of all lines at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

// Lines with short keys from a small alphabet of mixed case (with a few
// code page 437 letters), so that many keys are equal under a table and
// the numbers behind them show the input order.
std::vector<std::string> makeLines(std::size_t count, std::uint32_t seed) {
  static const char alphabet[] = "aAbBcC\x84\x8E\x81zZ";
  std::minstd_rand random(seed);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    for (int k = 0; k < 3; ++k) line.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    line += " " + std::to_string(i);
    if (random() % 8 == 0) line += std::string(random() % 60, '.');
    lines.push_back(line);
  }
  return lines;
}

struct SortRun {
  RunResult result;
  std::vector<std::string> tempLeft;  // what TMP holds afterwards
  std::vector<std::string> cwdLeft;   // what the working directory holds afterwards
};

// Runs in fresh directories, with TMP set unless `tmpMissing`, when it names
// a directory that does not exist, so that any run file would fail.
SortRun sortWith(std::vector<std::string> args, const std::string& input, bool fromFile,
                 bool tmpMissing = false) {
  ScratchDirectory scratch;
  RunSpec job;
  job.args = std::move(args);
  job.input = input;
  job.inputFromFile = fromFile;
  job.workingDirectory = scratch.sub("cwd");
  job.env = {{"TMP", tmpMissing ? scratch.path() + "/missing" : scratch.sub("tmp")}};
  SortRun run{runMirvo(job), {}, {}};
  run.tempLeft = listDirectory(scratch.path() + (tmpMissing ? "/missing" : "/tmp"));
  run.cwdLeft = listDirectory(scratch.path() + "/cwd");
  return run;
}

std::vector<std::string> with(std::vector<std::string> args, const std::string& extra) {
  args.push_back(extra);
  return args;
}

TEST(EndToEndMerge, RunsGiveTheBytesOfOneBatch) {
  const std::vector<std::string> lines = makeLines(60000, 7);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string lineEnd;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, "\r\n"},
      {"built-in table, key field", {"/O", "/+2,2"}, "\r\n"},
      {"plain bytes, reverse", {"/U", "/A", "/R"}, "\n"},
      {"two fields, mixed directions", {"/U", "/O", "/-1,1", "/+3,1"}, "\n"},
      {"NUL line end", {"/S0", "/A", "/+1,3"}, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = joinLines(lines, c.lineEnd);
    ASSERT_GT(input.size(), 4u * 131072u);  // many runs in the smallest work area
    // With TMP missing a run file cannot be made: success proves one batch.
    const SortRun oneBatch = sortWith(with(c.args, "/M64m"), input, true, true);
    ASSERT_EQ(oneBatch.result.exitCode, 0) << oneBatch.result.err;
    ASSERT_EQ(oneBatch.result.out.size(), input.size());
    EXPECT_TRUE(oneBatch.tempLeft.empty());

    const SortRun fromFile = sortWith(with(c.args, "/M100k"), input, true);
    // /M224k asks for the smallest work area on a pipe too.
    const SortRun fromPipe = sortWith(with(c.args, "/M224k"), input, false);
    for (const SortRun* run : {&fromFile, &fromPipe}) {
      SCOPED_TRACE(run == &fromFile ? "file /M100k" : "pipe");
      EXPECT_EQ(run->result.err, "");
      EXPECT_EQ(run->result.exitCode, 0);
      EXPECT_TRUE(sameOutput(run->result.out, oneBatch.result.out));
      EXPECT_TRUE(run->tempLeft.empty());
      EXPECT_TRUE(run->cwdLeft.empty());
    }
    // The same input through a missing TMP cannot go through runs.
    const SortRun noTemp = sortWith(with(c.args, "/M224k"), input, false, true);
    EXPECT_EQ(noTemp.result.exitCode, 2);
  }
}

// Plain bytes under one short key: the expected order is a stable sort of
// the lines by that key, computed here.
std::vector<std::string> stableByFirstBytes(std::vector<std::string> lines, std::size_t width) {
  std::stable_sort(lines.begin(), lines.end(), [width](const std::string& a, const std::string& b) {
    return a.compare(0, width, b, 0, width) < 0;
  });
  return lines;
}

TEST(EndToEndMerge, EqualKeysKeepInputOrderAcrossRunsAndReverseExactlyUnderR) {
  const std::vector<std::string> lines = makeLines(60000, 11);
  const std::string input = joinLines(lines, "\n");
  const std::vector<std::string> expected = stableByFirstBytes(lines, 1);
  std::vector<std::string> reversed(expected.rbegin(), expected.rend());
  fromFileAndPipe("input", [&](bool fromFile) {
    const SortRun forward = sortWith({"/U", "/A", "/+1,1", "/M100k"}, input, fromFile);
    const SortRun backward = sortWith({"/U", "/A", "/+1,1", "/M100k", "/R"}, input, fromFile);
    EXPECT_EQ(forward.result.exitCode, 0);
    EXPECT_EQ(backward.result.exitCode, 0);
    EXPECT_TRUE(sameLines(splitLines(forward.result.out, "\n"), expected));
    EXPECT_TRUE(sameLines(splitLines(backward.result.out, "\n"), reversed));
  });
}

// A work area of 3 MB with a huge average line length has 4096 index slots
// but room for 32 run buffers: 135000 lines make 33 runs, more than one pass
// can merge, so the first pass writes 32 merged and one copied run.
TEST(EndToEndMerge, ThirtyThreeRunsWithThirtyTwoRunBuffers) {
  std::vector<std::string> lines;
  std::minstd_rand random(3);
  for (std::size_t i = 0; i < 135000; ++i) {
    lines.push_back(std::string(1, static_cast<char>('a' + random() % 26)) + std::to_string(i));
  }
  const std::string input = joinLines(lines, "\n");
  const SortRun run = sortWith({"/U", "/A", "/+1,1", "/M3m", "/L65519"}, input, true);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_TRUE(sameLines(splitLines(run.result.out, "\n"), stableByFirstBytes(lines, 1)));
  EXPECT_TRUE(run.tempLeft.empty());
}

// 2048 lines of 64 bytes fill the smallest input buffer to its last byte:
// that batch becomes the only run, the next batch is empty, and the merge of
// one run writes everything.
TEST(EndToEndMerge, InputFillingTheBufferExactlyIsMergedFromOneRun) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2048; ++i) {
    std::string line = std::to_string((i * 7919) % 2048);
    lines.push_back(line + std::string(63 - line.size(), '-'));
  }
  const std::string input = joinLines(lines, "\n");
  ASSERT_EQ(input.size(), 131072u);
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  fromFileAndPipe("input", [&](bool fromFile) {
    const SortRun run = sortWith({"/U", "/A", "/M100k"}, input, fromFile);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_TRUE(sameOutput(run.result.out, joinLines(sorted, "\n")));
    EXPECT_TRUE(run.tempLeft.empty());
    // The runs need TMP: this input is not sorted as one batch.
    EXPECT_EQ(sortWith({"/U", "/A", "/M100k"}, input, fromFile, true).result.exitCode, 2);
  });
}

// One line of the report: label from column 1, the number ending in column
// 44, a blank, the unit from column 46.
std::string reportLine(const std::string& label, std::uint64_t value, const std::string& unit) {
  const std::string digits = std::to_string(value);
  return label + std::string(44 - label.size() - digits.size(), ' ') + digits + " " + unit + "\r\n";
}

// The memory report of a work area: its size, its index slots and its
// input buffer, beside the 64 KiB output buffer.
std::string areaReport(std::uint64_t size, std::uint64_t slots, std::uint64_t input) {
  const std::uint64_t physical = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // \x94 is ö and \xE1 is ß in code page 437.
  return "\r\n" + reportLine("Vorhandener Systemspeicher:", physical, "Byte") +
         reportLine("Insgesamt verwendeter Speicher:", size, "Byte") +
         reportLine(
             "Gr\x94\xE1"
             "e des Ausgabepuffers:",
             65536, "Byte") +
         reportLine(
             "Gr\x94\xE1"
             "e des Index-Arrays:",
             slots, "Zeilen") +
         reportLine(
             "Gr\x94\xE1"
             "e des Eingabepuffers:",
             input, "Byte");
}

std::string smallestAreaReport() { return areaReport(229376, 4096, 131072); }

std::string lineCount(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  return "\r\nGelesene Zeilen:" + std::string(28 - digits.size(), ' ') + digits + "\r\n";
}

TEST(EndToEndMerge, InfoReportsMemoryOnceAndAllLinesAtTheEnd) {
  const std::vector<std::string> lines = makeLines(30000, 5);
  // Without /M a pipe is sized as a file of 64 MiB would be.
  const std::string pipeSize = areaReport(2678784, 65280, 2091008);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::size_t lines;
    std::string fromPipe;
  };
  const std::vector<Case> cases = {
      {"empty input", {"/D"}, "", 0, pipeSize},
      {"one line", {"/D", "/M100k"}, "x\r\n", 1, smallestAreaReport()},
      {"many runs", {"/D", "/M100k"}, joinLines(lines, "\r\n"), lines.size(), smallestAreaReport()},
  };
  for (const Case& c : cases) {
    fromFileAndPipe(c.name, [&](bool fromFile) {
      const SortRun run = sortWith(c.args, c.input, fromFile);
      EXPECT_EQ(run.result.exitCode, 0);
      EXPECT_EQ(run.result.out.size(), c.input.size());
      EXPECT_EQ(run.result.err,
                (fromFile ? smallestAreaReport() : c.fromPipe) + lineCount(c.lines));
      EXPECT_TRUE(run.tempLeft.empty());
      EXPECT_TRUE(run.cwdLeft.empty());
    });
  }
}

// More lines than one batch holds, through a pipe without /M: runs in the
// work area of a 64 MiB file, the bytes of the same file sorted through a
// large work area.
TEST(EndToEndMerge, PipeWithoutSizeMergesTheRunsOfItsOwnWorkArea) {
  const std::vector<std::string> lines = makeLines(70000, 9);
  const std::string input = joinLines(lines, "\r\n");
  const SortRun fromFile = sortWith({"/M64m"}, input, true);
  ASSERT_EQ(fromFile.result.exitCode, 0) << fromFile.result.err;
  const SortRun piped = sortWith({"/D"}, input, false);
  EXPECT_EQ(piped.result.exitCode, 0);
  EXPECT_EQ(piped.result.err, areaReport(2678784, 65280, 2091008) + lineCount(lines.size()));
  EXPECT_TRUE(sameOutput(piped.result.out, fromFile.result.out));
  EXPECT_TRUE(piped.tempLeft.empty());
  // 65279 lines a batch: the rest needs a run file.
  EXPECT_EQ(sortWith({}, input, false, true).result.exitCode, 2);
}

}  // namespace
}  // namespace mirvo::test

namespace mirvo::test {
namespace {

// Input in order and in reverse order, whose runs follow one another, goes
// from run file to run file and to standard output in copies the system
// makes: the same bytes as one batch to a pipe and to a file, and to a file
// opened for appending, where the system cannot copy and the program writes.
TEST(EndToEndMerge, PresortedRunsReachEveryKindOfOutput) {
  std::string sorted;
  std::string reversed;
  for (int i = 0; i < 60000; ++i) sorted += std::to_string(10000000 + i) + " in order\n";
  for (int i = 60000; i-- > 0;) reversed += std::to_string(10000000 + i) + " in order\n";
  for (const std::string* input : {&sorted, &reversed}) {
    SCOPED_TRACE(input == &sorted ? "sorted" : "reversed");
    const std::vector<std::string> args = {"/U", "/A", "/M300k"};
    const SortRun toPipe = sortWith(args, *input, true);
    EXPECT_EQ(toPipe.result.exitCode, 0) << toPipe.result.err;
    EXPECT_TRUE(sameOutput(toPipe.result.out, sorted));
    EXPECT_TRUE(toPipe.tempLeft.empty());
    for (const char* redirection : {">", ">>"}) {
      SCOPED_TRACE(redirection);
      ScratchDirectory scratch;
      RunSpec job;
      job.input = *input;
      job.env = {{"TMP", scratch.sub("tmp")}};
      const std::string out = scratch.path() + "/out";
      job.shell = std::string("exec \"$MIRVO\" /U /A /M300k ") + redirection + " '" + out + "'";
      const RunResult result = runMirvo(job);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(sameOutput(readFile(out), sorted));
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
    }
  }
}

}  // namespace
}  // namespace mirvo::test
