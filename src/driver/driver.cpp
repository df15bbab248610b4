// The program driver.
//
// Sections: the version check, the batch loop, the merge loop, and the
// phases in their order.
#include "driver/driver.h"

#include <span>
#include <string_view>

#include "collate/collating_table.h"
#include "driver/context.h"
#include "memory/work_area.h"
#include "merge/merge_pass.h"
#include "merge/run_file.h"
#include "options/command_line.h"
#include "options/settings.h"
#include "options/startup.h"
#include "ordering/ordering.h"
#include "report/help_text.h"
#include "report/report.h"
#include "streams/line_stream.h"

namespace mirvo {

// ---- The version check ---------------------------------------------------

namespace {

// Refuses a system older than 2.10. The pair (major, minor) is compared as
// a whole: 3.0 is newer than 2.10.
void checkVersion(Context& ctx) {
  const std::uint32_t major = ctx.startup.systemValues.majorVersion();
  const std::uint32_t minor = ctx.startup.systemValues.minorVersion();
  if (major < 2 || (major == 2 && minor < 10)) fatalMessage(ctx.sink, Message::versionTooOld);
}

}  // namespace

// ---- The loops ------------------------------------------------------------

namespace {

void mergeLoop(Context& ctx) {
  const MergeWorkspace space = ctx.mergeWorkspace();
  closeTempOutput(ctx.merge.files, ctx.sink);
  for (;;) {
    startMergePass(ctx.merge, space, ctx.sink);
    do {
      mergeGroup(ctx.merge, space, ctx.settings, ctx.sink);
    } while (ctx.merge.pass.runsLeft > 0);
    closeTempInput(ctx.merge.files, ctx.sink);
    if (!ctx.merge.pass.writesRuns) break;
    closeTempOutput(ctx.merge.files, ctx.sink);
  }
  ctx.sink.os.DosForceDelete(ctx.paths.temp.input);
}

void batchLoop(Context& ctx) {
  const LineIndex index = ctx.area.lineIndex();
  InputBuffer& in = ctx.streams.inputBuffer;
  // The output goes through runs once the input has been more than a batch.
  bool toRuns = fillInput(in, ctx.settings, ctx.sink);
  ctx.settings.lineEnd = settleLineEnd(in, ctx.settings);
  for (;;) {
    ctx.sink.os.showProgress(ProgressPoint{});
    const Batch batch = splitLines(ctx.streams, index, ctx.settings, ctx.sink);
    if (batch.overflowed) toRuns = true;
    if (batch.lines == 0) {
      if (toRuns) mergeLoop(ctx);
      return;
    }
    checkLastRecord(ctx.streams, ctx.settings, ctx.sink);
    sortBatch(std::span<LineRef>(index.slots, batch.lines + 1), ctx.order, ctx.sortPlaces);
    if (!toRuns) {
      writeBatch(ctx.streams.outputBuffer, index, batch.lines, ctx.settings, ctx.sink);
      return;
    }
    writeRun(ctx.merge, ctx.mergeWorkspace(), ctx.settings, ctx.sink, batch);
    if (inputExhausted(in)) {
      mergeLoop(ctx);
      return;
    }
    releaseBatch(in);
    if (fillInput(in, ctx.settings, ctx.sink)) toRuns = true;
  }
}

}  // namespace

// ---- The phases -----------------------------------------------------------

namespace {

// Linux users expect `--help` and `--version`. Neither can be a valid
// command line (each would be a descending key field without a number), so
// answering them changes nothing that works otherwise.
void answerLinuxConventions(Context& ctx) {
  const std::string_view arguments = ctx.startup.argumentString;
  std::string_view text;
  if (arguments == "--help")
    text = linuxHelpText();
  else if (arguments == "--version")
    text = versionText();
  if (text.empty()) return;
  // The answer is the output the user asked for, so a write that fails is a
  // write error like any other (exit code 2 is still in force). The text is
  // ASCII, the same bytes in every locale's character set.
  std::uint32_t written = 0;
  const auto length = static_cast<std::uint32_t>(text.size());
  const ApiRet rc = ctx.sink.os.DosWrite(standardOutput, text.data(), length, &written);
  if (rc != noError || written < length) {
    fatalMessage(ctx.sink, Message::writeError, ctx.sink.handleCulprit(standardOutput, rc));
  }
  ctx.sink.exitCode = 0;
  exitProgram(ctx.sink);
}

}  // namespace

void runProgram(Context& ctx, const char* commandLine) {
  ctx.sink.exitCode = 2;
  locateArguments(ctx.startup, ctx.sink, commandLine);
  ctx.paths = allocatePathBuffers(ctx.startup, ctx.settings, ctx.sink);
  answerLinuxConventions(ctx);

  ctx.sink.exitCode = 1;
  parseCommandLine(ctx.startup, ctx.settings, ctx.sink);

  ctx.sink.exitCode = 0;
  if (ctx.settings.showHelp) {
    showUsage(ctx.sink);
    exitProgram(ctx.sink);
  }

  ctx.sink.exitCode = 2;
  checkVersion(ctx);
  applyDerivedSettings(ctx.settings);
  loadTableFile(ctx.collatingTable, ctx.settings, ctx.startup, ctx.paths.programDirTableName,
                ctx.sink);
  loadSystemTable(ctx.collatingTable, ctx.characterWeights, ctx.settings, ctx.sink);
  makeTempNames(ctx.paths.temp, ctx.startup.systemValues, ctx.sink);
  setUpWorkArea(ctx.area, ctx.settings, ctx.startup.systemValues, ctx.sink);
  startStreams(ctx.streams, ctx.area.areaBase, ctx.area.outputSize, ctx.area.inputStart,
               ctx.area.inputSize);
  checkInputFileSize(ctx.settings, ctx.sink);
  if (ctx.settings.showInfo) reportMemory(ctx.area, ctx.startup.systemValues, ctx.sink);

  ctx.order = LineOrder(ctx.settings, ctx.settings.plainBytes ? nullptr : ctx.collatingTable.data(),
                        ctx.area.areaBase, ctx.characterWeights ? &*ctx.characterWeights : nullptr);
  ctx.sortPlaces = SortPlaces::forWorkArea(ctx.area.indexCapacity, ctx.area.size);
  batchLoop(ctx);
  if (ctx.settings.showInfo) reportLinesRead(ctx.streams.linesRead, ctx.sink);

  ctx.sink.exitCode = 0;
  exitProgram(ctx.sink);
}

}  // namespace mirvo
