// Runs and merge passes: the same bytes as a one-batch sort, the run file
// format, temporary names, and the failures of the temporary files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "merge/merge_pass.h"
#include "merge/run_file.h"
#include "support/expect_end.h"
#include "support/in_process.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

const char* const inputName = "MV01234I.TMP";

std::uint32_t header(const std::string& file, std::size_t offset) {
  return decodeRunHeader(reinterpret_cast<const std::uint8_t*>(file.data()) + offset);
}

struct Outcome {
  std::uint32_t code;
  std::string out;
  std::string err;
  std::size_t filesLeft;
  std::size_t runsWritten;
};

Outcome sortWith(const std::string& arguments, const std::string& input) {
  FakePlatform os;
  os.standardInputData = input;
  const std::uint32_t code = runInProcess(os, arguments);
  return {code, os.standardOutputData, os.standardErrorData, os.files.size(),
          static_cast<std::size_t>(std::count(os.calls.begin(), os.calls.end(), Service::move))};
}

// Random lines over a small alphabet, so that keys collide and stability
// matters, with the line end in force between them. Where the text chooses
// the line end, its lines hold no LF, which would make it Linux text.
std::string randomInput(std::mt19937& random, std::size_t lines, const std::string& lineEnd,
                        std::uint32_t fixedLength, bool lastLineEnded, bool textChooses) {
  const char* const alphabet = textChooses ? "abqAB\r\x84z " : "ab\nAB\r\x84z ";
  std::string input;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t length = fixedLength != 0 ? fixedLength : random() % 12;
    for (std::size_t k = 0; k < length; ++k) input.push_back(alphabet[random() % 9]);
    if (fixedLength == 0) {
      // Keep the line free of the line end itself.
      std::size_t at;
      while (!lineEnd.empty() &&
             (at = input.find(lineEnd, input.size() - length)) != std::string::npos &&
             at >= input.size() - length) {
        input[at] = 'q';
      }
      input += lineEnd;
    }
  }
  if (!lastLineEnded && fixedLength == 0 && !lineEnd.empty()) {
    input.resize(input.size() - lineEnd.size());
    input += "tail";
  }
  return input;
}

TEST(Merge, SortThroughRunsGivesTheBytesOfOneBatch) {
  struct Layout {
    const char* lineEndOption;
    std::string lineEnd;
    std::uint32_t fixedLength;
  };
  const Layout layouts[] = {
      {"", "\r\n", 0}, {"/U", "\n", 0},  {"/S10,10", "\n\n", 0}, {"/S13,10,13", "\r\n\r", 0},
      {"/F5", "", 5},  {"/S97", "a", 0},
  };
  const char* const keySets[] = {"", "/A", "/O", "/+2,3 /-1,1", "/-4 /+1,2 /R", "/A /R /B"};
  const char* const smallAreas[] = {"/M100k", "/M3m /L65519", "/M1m /L65519"};
  std::mt19937 random(2024);
  int round = 0;
  for (const Layout& layout : layouts) {
    for (const char* keys : keySets) {
      for (bool lastLineEnded : {true, false}) {
        const char* small = layout.fixedLength != 0 ? "/M100k" : smallAreas[round % 3];
        ++round;
        const std::string input =
            randomInput(random, 9000 + random() % 40000, layout.lineEnd, layout.fixedLength,
                        lastLineEnded, *layout.lineEndOption == '\0');
        const std::string options = std::string(layout.lineEndOption) + " " + keys;
        SCOPED_TRACE(options + " " + small + (lastLineEnded ? "" : " no last line end"));
        const Outcome big = sortWith(options + " /M64m", input);
        const Outcome runs = sortWith(options + " " + small, input);
        ASSERT_EQ(big.code, 0u) << big.err;
        EXPECT_EQ(big.runsWritten, 0u);
        EXPECT_EQ(runs.code, 0u) << runs.err;
        EXPECT_GT(runs.runsWritten, 0u);
        EXPECT_TRUE(sameOutput(runs.out, big.out));
        EXPECT_EQ(runs.filesLeft, 0u);
      }
    }
  }
}

TEST(Merge, LongestLastLineWithoutLineEndMergesLikeOneBatch) {
  std::string input;
  for (int i = 0; i < 5000; ++i) input += std::to_string(i % 97) + "\r\n";
  input += std::string(65519, 'q');
  const Outcome big = sortWith("/A /M64m", input);
  const Outcome runs = sortWith("/A /M100k", input);
  ASSERT_EQ(big.code, 0u);
  EXPECT_EQ(runs.code, 0u) << runs.err;
  EXPECT_TRUE(sameOutput(runs.out, big.out));
}

std::string numberedLines(int count) {
  std::string input;
  for (int i = count; i > 0; --i) input += std::to_string(i % 1000) + "\n";
  return input;
}

// Keeps a copy of the file that each pass start turns into its input.
class SnapshotAtRename : public FakePlatform {
 public:
  std::vector<std::string> renamed;
  ApiRet DosMove(const char* from, const char* to) override {
    if (files.count(from) == 1) renamed.push_back(files.at(from));
    return FakePlatform::DosMove(from, to);
  }
};

// Sorts `input` through runs, expects the bytes of a one-batch sort and no
// file left, and gives the file that each pass read.
std::vector<std::string> filesOfThePasses(const std::string& input, const std::string& arguments) {
  SnapshotAtRename os;
  os.standardInputData = input;
  EXPECT_EQ(runInProcess(os, arguments), 0u);
  EXPECT_EQ(os.standardOutputData, sortWith("/U /A /M64m", input).out);
  EXPECT_TRUE(os.files.empty());
  return os.renamed;
}

TEST(Merge, ThirtyThreeRunsTakeTwoPassesAndTheFirstHeaderIsTheSum) {
  // 4096 slots: 4095 lines a batch, 33 batches; 32 run buffers fit.
  const std::vector<std::string> passes =
      filesOfThePasses(numberedLines(33 * 4095), "/U /A /M3m /L65519");
  ASSERT_EQ(passes.size(), 2u);
  const std::string& batches = passes[0];
  const std::string& merged = passes[1];
  std::uint64_t offset = 0;
  std::uint64_t sum = 0;
  for (int run = 0; run < 33; ++run) {
    const std::uint32_t n = header(batches, offset);
    if (run < 32) sum += n;
    offset += 4 + n;
  }
  EXPECT_EQ(offset, batches.size());
  EXPECT_EQ(header(merged, 0), sum);
  EXPECT_EQ(4 + sum + 4 + header(merged, 4 + sum), merged.size());
}

// Every write of a temporary file keeps within one stretch of the output
// buffer's size in the file, or covers whole stretches, so that the system
// can keep the file's pages in whole blocks: a run that ends with a short
// write leaves the next run's first write to end at the next multiple. A
// batch that was in order is its run as it stands, written in whole
// stretches without a copy.
TEST(Merge, TemporaryWritesKeepToMultiplesOfTheOutputBuffer) {
  class RecordWrites : public FakePlatform {
   public:
    std::map<Handle, std::uint64_t> written;  // each temporary file's bytes so far
    std::uint32_t straddling = 0;  // writes across a multiple of `stretch`, not whole ones
    std::uint32_t writes = 0;
    std::uint32_t wholeStretches = 0;  // writes of more than one whole stretch
    std::uint64_t stretch = 0x10000;
    ApiRet DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t* done) override {
      if (handle > standardError && count != 0) {
        std::uint64_t& at = written[handle];
        if (count > stretch && at % stretch == 0 && count % stretch == 0) {
          ++wholeStretches;
        } else if (at / stretch != (at + count - 1) / stretch) {
          ++straddling;
        }
        at += count;
        ++writes;
      }
      return FakePlatform::DosWrite(handle, buffer, count, done);
    }
  };
  const std::string shuffled = numberedLines(33 * 4095);
  std::string sorted;
  for (int i = 0; i < 33 * 4095; ++i)
    sorted += std::to_string(100000 + i) + " in order, 40 bytes a line\n";
  const std::string* const inputs[] = {&shuffled, &sorted};
  for (const std::string* input : inputs) {
    SCOPED_TRACE(input == &sorted ? "sorted" : "shuffled");
    RecordWrites os;
    os.standardInputData = *input;
    std::unique_ptr<Context> ctx;
    EXPECT_EQ(runInProcess(os, "/U /A /M3m /L65519", &ctx), 0u);
    EXPECT_EQ(ctx->area.outputSize, os.stretch);
    EXPECT_EQ(os.standardOutputData, sortWith("/U /A /M64m", *input).out);
    EXPECT_GT(os.writes, 33u);
    EXPECT_EQ(os.straddling, 0u);
    // The runs of the sorted input, 160 KiB each, in one write of their
    // whole stretches each.
    if (input == &sorted) {
      EXPECT_GT(os.wholeStretches, 0u);
    }
  }
}

TEST(Merge, MinimumLayoutMergesTwoAtATime) {
  // 5 runs, fan-in 2: 5 -> 3 -> 2 -> standard output.
  EXPECT_EQ(filesOfThePasses(numberedLines(5 * 4095), "/U /A /M224k").size(), 3u);
}

// Once per read, per batch and per run-buffer refill the program tells where
// it stands: the batches, then each pass of those expected, with the bytes it
// has read of its input, which in the end are all the lines.
TEST(Merge, ProgressTellsTheBatchesAndEachPassOfThoseExpected) {
  const std::string input = numberedLines(5 * 4095);
  FakePlatform os;
  os.standardInputData = input;
  EXPECT_EQ(runInProcess(os, "/U /A /M224k"), 0u);
  std::vector<std::uint64_t> lastBytes(4, 0);
  std::uint32_t batches = 0;
  std::uint32_t pass = 0;
  for (const ProgressPoint& point : os.progress) {
    if (point.pass == 0) {
      EXPECT_EQ(pass, 0u);
      ++batches;
      continue;
    }
    ASSERT_LE(point.pass, 3u);
    EXPECT_EQ(point.passes, 3u);  // 5 runs, two at a time: 3, 2, then standard output
    EXPECT_GE(point.pass, pass);
    if (point.pass == pass) {
      EXPECT_GT(point.passBytes, lastBytes[pass]);
    }
    pass = point.pass;
    lastBytes[pass] = point.passBytes;
  }
  EXPECT_GE(batches, 5u);
  EXPECT_EQ(pass, 3u);
  for (std::uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(lastBytes[k], input.size()) << "pass " << k;
}

// A system read of a file may give less than asked without being at its end
// (Linux gives at most 2147479552 bytes per read): the layer reads again,
// so runs read in small pieces merge as any others.
TEST(Merge, FileReadsThatTheSystemCutsShortAreReadAgain) {
  const std::string input = numberedLines(5 * 4095);
  for (const std::uint32_t chunk : {1u, 7u, 4096u}) {
    SCOPED_TRACE(chunk);
    FakePlatform os;
    os.standardInputData = input;
    os.fileReadChunk = chunk;
    EXPECT_EQ(runInProcess(os, "/U /A /M224k"), 0u);
    EXPECT_EQ(os.standardErrorData, "");
    EXPECT_EQ(os.standardOutputData, sortWith("/U /A /M64m", input).out);
  }
}

TEST(Merge, InputThatFillsTheBufferExactlyBecomesOneRun) {
  // The minimum layout's input buffer holds 131072 bytes.
  std::string input;
  while (input.size() < 131072 - 64)
    input += "line " + std::to_string(input.size() % 89) + std::string(40, '.') + "\n";
  input += std::string(131072 - input.size() - 1, 'z') + "\n";
  ASSERT_EQ(input.size(), 131072u);
  const Outcome runs = sortWith("/U /A /M224k", input);
  EXPECT_EQ(runs.code, 0u);
  EXPECT_EQ(runs.runsWritten, 1u);
  EXPECT_EQ(runs.out, sortWith("/U /A /M64m", input).out);
  EXPECT_EQ(runs.filesLeft, 0u);
}

TEST(Merge, RunFileFormat) {
  // b, d, a with CR LF as a run of 13 bytes: 09 00 00 00 a CR LF b CR LF d CR LF.
  std::string input = "b\r\nd\r\na\r\n";
  while (input.size() < 131072) input += std::string(60, 'y') + "\r\n";
  SnapshotAtRename os2;
  os2.standardInputData = input;
  EXPECT_EQ(runInProcess(os2, "/A /M224k"), 0u);
  // Runs back to back, each a little-endian length and its sorted lines.
  ASSERT_EQ(os2.renamed.size(), 1u);
  const std::string& file = os2.renamed[0];
  const std::uint32_t first = header(file, 0);
  EXPECT_EQ(file.substr(4, 9), "a\r\nb\r\nd\r\n");
  EXPECT_EQ(file.substr(4 + first - 62, 62), std::string(60, 'y') + "\r\n");
  EXPECT_EQ(4 + first + 4 + header(file, 4 + first), file.size());
}

TEST(Merge, TemporaryNames) {
  struct Case {
    std::uint32_t processId;
    std::optional<std::string> tmp;
    std::string inputPath;
  };
  const std::string longPrefix(260 - 14, 'p');
  const Case cases[] = {
      {1234, std::nullopt, "MV01234I.TMP"},
      {1234, "", "MV01234I.TMP"},
      {1234, "/var/tmp", "/var/tmp/MV01234I.TMP"},
      {1234, "/var/tmp/", "/var/tmp/MV01234I.TMP"},
      {70000, "t", "t/MV04464I.TMP"},
      {65536, "t", "t/MV00000I.TMP"},
      {99, "a\\b", "a\\b/MV00099I.TMP"},
      {1234, longPrefix, longPrefix + "/MV01234I.TMP"},
      {1234, longPrefix + "p", "MV01234I.TMP"},
      {1234, std::string(400, 'p'), "MV01234I.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputPath);
    FakePlatform os;
    os.processId = c.processId;
    if (c.tmp) os.environment["TMP"] = *c.tmp;
    std::string commandLine = std::string("mirvo") + '\0' + '\0';
    Context state(os);
    try {
      locateArguments(state.startup, state.sink, commandLine.c_str());
      state.paths = allocatePathBuffers(state.startup, state.settings, state.sink);
      makeTempNames(state.paths.temp, state.startup.systemValues, state.sink);
    } catch (const ProcessExit&) {
      ADD_FAILURE();
    }
    EXPECT_EQ(std::string(state.paths.temp.input), c.inputPath);
    std::string out = c.inputPath;
    out[out.size() - 5] = 'O';
    EXPECT_EQ(std::string(state.paths.temp.output), out);
    EXPECT_LE(std::strlen(state.paths.temp.input), 259u);
    try {
      exitProgram(state.sink);
    } catch (const ProcessExit&) {
    }
  }
}

TEST(Merge, FailuresOfTheTemporaryFiles) {
  const std::string input = numberedLines(3 * 4095);
  struct Case {
    const char* name;
    FaultRule fault;
    Message message;
  };
  const Case cases[] = {
      {"create", failing(Service::open), Message::cannotOpenTempWrite},
      {"rename", failing(Service::move), Message::cannotRenameTemp},
      {"reopen", failing(Service::open, 5, 2), Message::cannotOpenTempRead},
      {"position", failing(Service::readAt, errorPositioning), Message::tempSeekError},
      {"read", failing(Service::readAt, 5, 2), Message::tempReadError},
      {"close", failing(Service::close), Message::cannotCloseTemp},
      {"run write", failing(Service::write, 28), Message::writeError},
      {"process id", failing(Service::getInfoBlocks), Message::infoBlocksFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputData = input;
    os.faults = {c.fault};
    expectEnd(os, "/U /A /M224k", 2u, c.message);
  }
}

TEST(Merge, DamagedRunFiles) {
  // The run file is cut short, or a run ends inside a line: the first pass
  // reads the file after the batch phase, so damage it at the rename.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    Message message;
  };
  const Case cases[] = {
      {"shorter than its headers", [](std::string& f) { f.resize(f.size() - 10); },
       Message::tempReadError},
      {"run ends inside a line", [](std::string& f) { f[f.size() - 1] = 'x'; },
       Message::tempInvalid},
      {"header cut", [](std::string& f) { f.resize(2); }, Message::tempReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    class Damaging : public FakePlatform {
     public:
      std::function<void(std::string&)> damage;
      ApiRet DosMove(const char* from, const char* to) override {
        damage(files.at(from));
        return FakePlatform::DosMove(from, to);
      }
    } os;
    os.damage = c.damage;
    os.standardInputData = numberedLines(2 * 4095);
    expectEnd(os, "/U /A /M224k", 2u, c.message);
    // The damaged file is removed after the message, as after any fatal error.
    EXPECT_TRUE(os.files.empty());
    EXPECT_EQ(os.removedAtEnd, std::vector<std::string>{inputName});
    EXPECT_EQ(os.fatalExitCode, 2u);
  }
}

}  // namespace
}  // namespace mirvo::test

namespace mirvo::test {
namespace {

// A temporary input file of runs too large to hold: headers as given, and
// every run's bytes the line "ab" over and over.
class HugeRunFile : public FakePlatform {
 public:
  std::vector<std::uint32_t> runLengths;

  ApiRet readAt(Handle, std::uint64_t position, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t runStart = 0;
    for (std::uint32_t length : runLengths) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = position + i;
        if (at >= runStart && at < runStart + 4)
          out[i] = static_cast<std::uint8_t>(length >> (8 * (at - runStart)));
        else if (at >= runStart + 4 && at < runStart + 4 + length)
          out[i] = "ab\n"[(at - runStart - 4) % 3];
      }
      runStart += 4 + std::uint64_t{length};
    }
    const std::uint64_t end = runStart;
    *got = static_cast<std::uint32_t>(
        position >= end ? 0 : std::min<std::uint64_t>(count, end - position));
    return noError;
  }
};

TEST(Merge, MergedRunLengthNeverWraps) {
  struct Case {
    std::vector<std::uint32_t> runs;
    bool writesRuns;
    std::uint32_t groupRuns;
    std::uint32_t runBytes;
  };
  const std::uint32_t gib = 1u << 30;
  const Case cases[] = {
      // 3 + 1 GiB would exceed 4294967295: the second run begins the next group.
      {{3 * gib, gib, 3}, true, 1, 3 * gib},
      {{2 * gib, gib, gib - 1, 5}, true, 3, 4 * gib - 1},
      {{gib, gib, gib}, true, 3, 3 * gib},
      // Standard output has no header to overflow.
      {{3 * gib, gib, 3}, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs.size());
    HugeRunFile os;
    os.runLengths = c.runs;
    Context ctx(os);
    std::vector<std::uint8_t> area(1 << 20);
    ctx.settings.lineEnd.bytes[0] = '\n';
    ctx.settings.lineEnd.lastIndex = 0;
    applyDerivedSettings(ctx.settings);
    ctx.area.areaBase = area.data();
    ctx.area.indexStart = area.data() + 65536;
    ctx.area.areaEnd = area.data() + area.size();
    ctx.merge.runsOut.count = static_cast<std::uint32_t>(c.runs.size());
    setUpRunBuffers(ctx.merge.pass, ctx.merge.runsOut.count, ctx.area, ctx.sink);
    ctx.merge.pass.runsLeft = ctx.merge.runsOut.count;
    ctx.merge.pass.writesRuns = c.writesRuns;
    ctx.merge.files.input = 3;
    startGroup(ctx.merge, ctx.mergeWorkspace(), ctx.settings, ctx.sink);
    EXPECT_EQ(ctx.merge.group.runs, c.groupRuns);
    EXPECT_EQ(ctx.merge.pass.runsLeft, c.runs.size() - c.groupRuns);
    if (c.writesRuns) {
      EXPECT_EQ(ctx.merge.group.bytes, c.runBytes);
    }
    std::uint64_t next = 0;
    for (std::uint32_t k = 0; k < c.groupRuns; ++k) next += 4 + std::uint64_t{c.runs[k]};
    EXPECT_EQ(ctx.merge.pass.nextRunOffset, next);
    for (std::uint32_t k = 0; k < c.groupRuns; ++k) EXPECT_EQ(ctx.area.index()[k].length, 2);
    ctx.area.areaBase = nullptr;
  }
}

}  // namespace
}  // namespace mirvo::test

namespace mirvo::test {
namespace {

TEST(Merge, PresortedRunsCostAboutOneComparisonALine) {
  // 20 batches of 4095 lines make 20 runs, merged in one pass. Input in
  // order or in reverse order makes runs that follow one another, which go
  // out in blocks, one comparison a line against the runner-up. A shuffled
  // input needs the tournament: one comparison with the line before, and
  // then most matches are decided by the agreements, not log2(20) a line.
  constexpr int lines = 20 * 4095;
  std::vector<std::string> sorted;
  for (int i = 0; i < lines; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08d\n", i * 7);
    sorted.emplace_back(digits);
  }
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  const auto join = [](auto first, auto last) {
    std::string s;
    for (; first != last; ++first) s += *first;
    return s;
  };
  struct Case {
    const char* name;
    std::string input;
    double mostPerLine;
    double leastPerLine;
  };
  const Case cases[] = {
      {"sorted", join(sorted.begin(), sorted.end()), 1.05, 0},
      {"reversed", join(sorted.rbegin(), sorted.rend()), 1.05, 0},
      {"shuffled", join(shuffled.begin(), shuffled.end()), 2.5, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputData = c.input;
    std::unique_ptr<Context> ctx;
    ASSERT_EQ(runInProcess(os, "/U /A /M3m /L65519", &ctx), 0u);
    EXPECT_EQ(os.standardOutputData, join(sorted.begin(), sorted.end()));
    const double perLine = static_cast<double>(ctx->merge.comparisons) / lines;
    EXPECT_LE(perLine, c.mostPerLine);
    EXPECT_GE(perLine, c.leastPerLine);
  }
}

}  // namespace
}  // namespace mirvo::test

namespace mirvo::test {
namespace {

// Counts what the system copied, and where to.
class CountingCopies : public FakePlatform {
 public:
  std::uint64_t toOutput = 0;
  std::uint64_t toTemp = 0;
  std::uint64_t copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                              std::uint64_t count) override {
    const std::uint64_t n = FakePlatform::copyFileBytes(from, offset, to, count);
    (to == standardOutput ? toOutput : toTemp) += n;
    return n;
  }
};

// Input in order or in reverse order makes runs that follow one another:
// once a run's last line comes before the other heads, the rest of the run
// goes out as it stands, the system copying it from the temporary file to
// the next one or to standard output. Whether the system copies it all,
// half or nothing, the bytes are those of one batch; with a line end that
// can overlap itself the last line is not looked for, and nothing is copied.
TEST(Merge, RunsThatFollowOneAnotherGoOutAsTheyStand) {
  struct Layout {
    const char* option;
    const char* lineEnd;
    bool copies;
  };
  const Layout layouts[] = {
      {"/U", "\n", true}, {"", "\r\n", true}, {"/F44", "\n", true}, {"/S10,10", "\n\n", false}};
  enum class Copy { all, half, none };
  for (const Layout& layout : layouts) {
    std::vector<std::string> lines;
    for (int i = 0; i < 4 * 4095; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%08d presorted line of some forty bytes", i);
      // Lines of several lengths, so that no byte left in a buffer from
      // before happens to stand where a line end belongs.
      const std::size_t dots = std::strcmp(layout.option, "/F44") == 0 ? 0 : i * 7919 % 13;
      lines.push_back(line + std::string(dots, '.') + layout.lineEnd);
    }
    std::string sorted;
    std::string reversed;
    for (const std::string& line : lines) sorted += line;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line;
    // Its last batch is in order too, but its last line lacks the line end
    // that its run gives it.
    std::string unended = sorted.substr(0, sorted.size() - std::strlen(layout.lineEnd));
    if (std::strcmp(layout.option, "/F44") == 0) unended = sorted;
    for (const std::string* input : {&sorted, &reversed, &unended}) {
      const Outcome oneBatch = sortWith(std::string(layout.option) + " /A /M64m", *input);
      ASSERT_EQ(oneBatch.code, 0u) << oneBatch.err;
      for (Copy copy : {Copy::all, Copy::half, Copy::none}) {
        SCOPED_TRACE(std::string(layout.option) + (input == &reversed ? " reversed" : " sorted") +
                     (input == &unended ? " without the last line end" : "") + " copy " +
                     std::to_string(static_cast<int>(copy)));
        CountingCopies os;
        os.standardInputData = *input;
        FaultRule rule = copy == Copy::half ? FaultRule{} : failing(Service::copyFileBytes);
        rule.service = Service::copyFileBytes;
        rule.shortTransfer = copy == Copy::half;
        rule.persistent = true;
        if (copy != Copy::all) os.faults = {rule};
        ASSERT_EQ(runInProcess(os, std::string(layout.option) + " /A /M224k"), 0u)
            << os.standardErrorData;
        EXPECT_TRUE(sameOutput(os.standardOutputData, oneBatch.out));
        EXPECT_TRUE(os.files.empty());
        EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Service::move), 3);
        if (!layout.copies || copy == Copy::none) {
          EXPECT_EQ(os.toOutput + os.toTemp, 0u);
        } else {
          // Into the next temporary file in the second pass, and into
          // standard output in the third.
          EXPECT_GT(os.toTemp, 0u);
          EXPECT_GT(os.toOutput, input->size() / (copy == Copy::all ? 3 : 6));
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirvo::test
