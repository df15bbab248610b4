// Fuzz target: merge passes over arbitrary run files.
//
// The fuzz bytes choose the number of runs the batch phase is said to have
// written (1 to 40), the line layout and key fields, the work-area size
// (fan-in 2, 5 or 32), and whether the run file is taken as it stands or
// framed: cut into that many runs, each given its true 4-byte header. The
// merge passes then run over that file exactly as the driver runs them.
//
// The model reads the same file: each run must be whole (its header and
// its N bytes present) and cut into complete lines. Then the merge must
// succeed with the output of merging the runs group by group, pass by pass,
// always taking the first head in key order (ties: the lower run, or the
// higher under /R); the runs need not be sorted. Otherwise it must end with
// the message of a damaged temporary file.
#include <string>
#include <vector>

#include "collate/collating_table.h"
#include "driver/context.h"
#include "fuzz_support.h"
#include "merge/merge_pass.h"
#include "merge/run_file.h"
#include "options/command_line.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"
#include "support/fake_platform.h"

namespace mirvo::test {
namespace {

const LayoutOption mergeLayouts[] = {
    {"", {"\r\n", 0}},        {"/U", {"\n", 0}},
    {"/S10,10", {"\n\n", 0}}, {"/S13,10,13", {"\r\n\r", 0}},
    {"/F3", {"", 3}},         {"/S0", {std::string(1, '\0'), 0}},
};

struct Keys {
  const char* option;
  std::vector<KeyFieldModel> fields;  // as typed
  bool reverse;
};

const Keys keySets[] = {
    {"", {}, false},
    {"/R", {}, true},
    {"/+2,2", {{1, 2, false}}, false},
    {"/-1,3 /+3", {{0, 3, true}, {2, 65520, false}}, false},
    {"/+2,1 /R", {{1, 1, false}}, true},
};

const char* const mergeAreas[] = {"/M100k", "/M400k", "/M3m /L65519"};

std::string header(std::uint32_t n) {
  const RunHeader h = encodeRunHeader(n);
  return std::string(h.begin(), h.end());
}

// The runs of the file as the model reads them, or nothing when the file
// is damaged somewhere within its first `runs` runs.
std::optional<std::vector<std::vector<std::string>>> readRuns(const std::string& file,
                                                              std::uint32_t runs,
                                                              const LineLayout& layout) {
  std::vector<std::vector<std::string>> result;
  std::size_t at = 0;
  for (std::uint32_t k = 0; k < runs; ++k) {
    if (file.size() - at < 4) return std::nullopt;
    const std::uint64_t n =
        decodeRunHeader(reinterpret_cast<const std::uint8_t*>(file.data()) + at);
    at += 4;
    if (file.size() - at < n) return std::nullopt;
    const CutLines cut = cutLines(std::string_view(file).substr(at, n), layout);
    if (cut.end != CutLines::End::complete) return std::nullopt;
    result.push_back(cut.lines);
    at += n;
  }
  return result;
}

// One group: the first head in key order goes out, then that run's next.
std::vector<std::string> mergeModel(const std::vector<std::vector<std::string>>& group,
                                    const KeyOrder& order, bool reverse) {
  std::vector<std::size_t> next(group.size(), 0);
  std::vector<std::string> out;
  for (;;) {
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < group.size(); ++j) {
      if (next[j] == group[j].size()) continue;
      if (!best) {
        best = j;
        continue;
      }
      const int c = order.compare(group[j][next[j]], group[*best][next[*best]]);
      if (c < 0 || (c == 0 && reverse)) best = j;  // j is a later run than best
    }
    if (!best) return out;
    out.push_back(group[*best][next[*best]++]);
  }
}

// The passes: groups of `fanIn` consecutive runs while more
// runs are left than one group holds, then one group to standard output.
std::vector<std::string> passesModel(std::vector<std::vector<std::string>> runs,
                                     std::uint32_t fanIn, const KeyOrder& order, bool reverse) {
  while (runs.size() > fanIn) {
    std::vector<std::vector<std::string>> merged;
    for (std::size_t first = 0; first < runs.size(); first += fanIn) {
      const auto last = std::min(runs.size(), first + fanIn);
      merged.push_back(mergeModel({runs.begin() + static_cast<std::ptrdiff_t>(first),
                                   runs.begin() + static_cast<std::ptrdiff_t>(last)},
                                  order, reverse));
    }
    runs = std::move(merged);
  }
  return mergeModel(runs, order, reverse);
}

// The merge loop of the driver: passes until one writes standard output.
void mergePasses(Context& ctx) {
  for (;;) {
    startMergePass(ctx.merge, ctx.mergeWorkspace(), ctx.sink);
    do {
      mergeGroup(ctx.merge, ctx.mergeWorkspace(), ctx.settings, ctx.sink);
    } while (ctx.merge.pass.runsLeft > 0);
    require(ctx.sink.os.DosClose(ctx.merge.files.input) == noError, "closing the input failed");
    ctx.merge.files.input = 0;
    if (!ctx.merge.pass.writesRuns) break;
    require(ctx.sink.os.DosClose(ctx.merge.files.output) == noError, "closing the output failed");
    ctx.merge.files.output = 0;
  }
  ctx.sink.os.DosForceDelete(ctx.paths.temp.input);
}

int fuzzMergeRuns(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const std::uint32_t runs = 1 + reader.below(40);
  const LayoutOption& layout = mergeLayouts[reader.below(std::size(mergeLayouts))];
  const Keys& keys = keySets[reader.below(std::size(keySets))];
  const char* area = mergeAreas[reader.below(std::size(mergeAreas))];
  const std::uint8_t tableChoice = reader.byte();
  const bool plain = (tableChoice & 1) != 0;
  const bool framed = (tableChoice & 2) == 0;

  std::string file;
  if (framed) {
    for (std::uint32_t k = 0; k < runs; ++k) {
      const std::size_t length =
          k + 1 == runs ? reader.left() : reader.word() % (reader.left() + 1);
      const std::string body = reader.take(length);
      file += header(static_cast<std::uint32_t>(body.size())) + body;
    }
  } else {
    file = reader.rest();
  }

  const std::string arguments =
      std::string(layout.option) + " " + keys.option + " " + area + (plain ? " /A" : "");
  std::string commandLine = "mirvo";
  commandLine.push_back('\0');
  commandLine += arguments;
  commandLine.push_back('\0');

  FakePlatform os;
  const std::array<std::uint8_t, 256> folded = caseFoldWeights();
  os.collate = [&folded](std::uint32_t, std::uint32_t, std::array<std::uint8_t, 256>& table) {
    table = folded;
    return noError;
  };
  Context ctx(os);
  try {
    locateArguments(ctx.startup, ctx.sink, commandLine.c_str());
    ctx.paths = allocatePathBuffers(ctx.startup, ctx.settings, ctx.sink);
    parseCommandLine(ctx.startup, ctx.settings, ctx.sink);
    applyDerivedSettings(ctx.settings);
    loadSystemTable(ctx.collatingTable, ctx.characterWeights, ctx.settings, ctx.sink);
    makeTempNames(ctx.paths.temp, ctx.startup.systemValues, ctx.sink);
    setUpWorkArea(ctx.area, ctx.settings, ctx.startup.systemValues, ctx.sink);
    startStreams(ctx.streams, ctx.area.areaBase, ctx.area.outputSize, ctx.area.inputStart,
                 ctx.area.inputSize);
  } catch (const ProcessExit&) {
    fuzzFailure("setting up failed for " + arguments + ": " + visible(os.standardErrorData));
  }
  ctx.order =
      LineOrder(ctx.settings, plain ? nullptr : ctx.collatingTable.data(), ctx.area.areaBase);
  // As the batch phase leaves it: the runs written, the file closed.
  os.files[ctx.paths.temp.output] = file;
  ctx.merge.runsOut.count = runs;
  const auto space = static_cast<std::uint64_t>(ctx.area.areaEnd - ctx.area.indexStart);
  const auto fanIn = static_cast<std::uint32_t>(std::min<std::uint64_t>(32, (space - 256) / 65536));

  std::optional<ProcessExit> end;
  try {
    mergePasses(ctx);
  } catch (const ProcessExit& e) {
    end = e;
  }
  try {
    exitProgram(ctx.sink);
  } catch (const ProcessExit&) {
  }
  require(os.memoryInUse == 0, "memory left in use");

  const std::string context = " (" + arguments + ", " + std::to_string(runs) + " runs, " +
                              std::to_string(file.size()) + " bytes: " + visible(file, 80) + ")";
  const auto model = readRuns(file, runs, layout.lines);
  if (!model) {
    require(end.has_value() && (os.standardErrorData == messageBytes(Message::tempReadError) ||
                                os.standardErrorData == messageBytes(Message::tempInvalid)),
            "a damaged run file gave " + visible(os.standardErrorData) + context);
    return 0;
  }
  require(!end, "a sound run file gave " + visible(os.standardErrorData) + context);
  std::vector<KeyFieldModel> fields = keys.fields;
  // /R turns every field round, the default whole-line field included.
  if (fields.empty()) fields.push_back(KeyFieldModel{});
  if (keys.reverse) {
    for (KeyFieldModel& f : fields) f.descending = !f.descending;
  }
  const KeyOrder order(fields, plain ? std::nullopt : std::optional(folded));
  const std::string expected =
      joinLines(passesModel(*model, fanIn, order, keys.reverse), layout.lines.lineEnd);
  require(os.standardOutputData == expected,
          firstDifference(os.standardOutputData, expected) + context);
  require(os.files.empty() && os.openFileCount() == 0, "temporary files left behind" + context);
  return 0;
}

}  // namespace
}  // namespace mirvo::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirvo::test::fuzzMergeRuns(data, size);
}
