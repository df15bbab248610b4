// The start of a merge pass: the file just written becomes the input, the
// run buffers are laid out, and the pass settles whether it writes runs or
// standard output; and the close of the temporary files between passes.
#include <cstdint>

#include "merge/merge_pass.h"
#include "merge/run_file.h"
#include "platform/fatal_sink.h"

namespace mirvo {

namespace {

// The passes that `runs` runs take, `fanIn` at a time, when every pass has
// the same fan-in.
std::uint32_t passesFor(std::uint32_t runs, std::uint32_t fanIn) {
  // The last pass, to standard output, is needed even when the runs fit into one group, so the
  // count starts at 1. For example, 1100 runs at a fan-in of 32 leave 35 runs, then 2, which the
  // third pass merges.
  std::uint32_t passes = 1;
  // A fan-in of 1 would leave the number of runs as it is, and the loop would not end; 0 would
  // divide by zero.
  while (fanIn >= 2 && runs > fanIn) {
    runs = (runs + fanIn - 1) / fanIn;
    ++passes;
  }
  return passes;
}

}  // namespace

// Both handles are expected to be 0 here. An input handle still open is kept, and openTempOutput
// returns at once for an open output handle, so neither would reach the file now under its name.
void startMergePass(MergeState& merge, const MergeWorkspace& space, FatalSink& sink) {
  const TempPaths& s = space.temp;
  sink.os.DosForceDelete(s.input);
  ApiRet rc = sink.os.DosMove(s.output, s.input);
  if (rc != noError) {
    fatalMessage(sink, Message::cannotRenameTemp, Culprit{About::rename, s.output, s.input, rc});
  }
  if (merge.files.input == 0) {
    rc = sink.os.DosOpen(s.input, OpenUse::tempRead, &merge.files.input);
    if (rc != noError) {
      fatalMessage(sink, Message::cannotOpenTempRead, Culprit{About::file, s.input, {}, rc});
    }
    sink.nameHandle(merge.files.input, s.input);
  }
  sink.os.adviseReadOnce(merge.files.input);
  merge.pass.writesRuns = false;
  // The fan-in follows from the number of runs just written, so this comes before `runsOut.count`
  // is reset and before the fan-in is compared with the runs.
  setUpRunBuffers(merge.pass, merge.runsOut.count, space.area, sink);
  merge.pass.runsLeft = merge.runsOut.count;
  if (merge.pass.runsLeft > merge.pass.fanIn) {
    openTempOutput(merge.files, space.temp, sink);
    merge.pass.writesRuns = true;
  }
  ProgressPoint& progress = merge.pass.progress;
  progress.pass += 1;
  // The passes already done plus those the remaining runs take. With 100 runs at a fan-in of 32,
  // pass 1 expects 0 + 2; pass 2 finds 4 runs and expects 1 + 1.
  progress.passes = progress.pass - 1 + passesFor(merge.pass.runsLeft, merge.pass.fanIn);
  progress.passBytes = 0;
  merge.runsOut.count = 0;
  merge.runsOut.fileBytes = 0;
  merge.pass.nextRunOffset = 0;
  merge.pass.runsTaken = 0;
  // The place was noted in the file written, which is now the file read. It is cleared for the new
  // file, where the merge notes it afresh.
  merge.pass.partialIn = merge.runsOut.partial;
  merge.runsOut.partial = RunPlace{};
}

namespace {

void closeTemp(Handle& handle, FatalSink& sink) {
  if (handle == 0) return;
  const ApiRet rc = sink.os.DosClose(handle);
  if (rc != noError) fatalMessage(sink, Message::cannotCloseTemp, sink.handleCulprit(handle, rc));
  // With 0 stored, a second close does nothing and the next open is not skipped.
  handle = 0;
}

}  // namespace

void closeTempInput(TempFiles& files, FatalSink& sink) { closeTemp(files.input, sink); }

void closeTempOutput(TempFiles& files, FatalSink& sink) { closeTemp(files.output, sink); }

void setUpRunBuffers(PassState& pass, std::uint32_t runs, const WorkArea& a, FatalSink& sink) {
  const std::uint64_t behindIndex = static_cast<std::uint64_t>(a.areaEnd - a.indexStart);
  // Room for the most head slots, 256 bytes, is set aside before the fan-in is known; the check
  // below keeps the subtraction from wrapping.
  const std::uint64_t slotBytes = std::uint64_t{8} * maxFanIn;
  if (behindIndex < slotBytes) fatalMessage(sink, Message::internalMemoryError);
  // Each run needs at least `leastRunBuffer` bytes. With 1,000,000 bytes behind the index and 100
  // runs, the fan-in is 999,744 / 65,536 = 15.
  std::uint64_t fanIn = (behindIndex - slotBytes) / leastRunBuffer;
  if (fanIn > maxFanIn) fanIn = maxFanIn;
  if (fanIn > runs) fanIn = runs;
  if (fanIn == 0 || (fanIn == 1 && runs >= 2)) {
    fatalMessage(sink, Message::internalMemoryError);
  }
  pass.fanIn = static_cast<std::uint32_t>(fanIn);
  // Now that the fan-in is known, the unused slots go to the buffers: in the example (1,000,000 -
  // 120) / 15 = 66,658 bytes each.
  const std::uint64_t bufferSize = (behindIndex - 8 * fanIn) / fanIn;
  std::uint8_t* start = a.indexStart + 8 * fanIn;
  for (std::uint32_t k = 0; k < pass.fanIn; ++k) {
    pass.runBuffers[k] = RunBuffer{};
    pass.runBuffers[k].base = start + k * bufferSize;
    pass.runBuffers[k].size = static_cast<std::uint32_t>(bufferSize);
  }
}

}  // namespace mirvo
