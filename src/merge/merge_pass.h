// Merge passes over the runs of the temporary input file.
//
// A pass takes the runs front to back in groups of up to `fanIn` (at most
// 32) and merges each group through the one line order, either into a new
// run of a new temporary output file or, in the last pass, to standard
// output. The memory of a pass is the work area behind the output buffer:
// one head slot and one run buffer per run of a group. Nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

#include "memory/work_area.h"
#include "options/settings.h"
#include "options/startup.h"
#include "ordering/ordering.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

inline constexpr std::uint32_t maxFanIn = 32;
inline constexpr std::uint32_t leastRunBuffer = 0x10000;

// A run buffer of a pass: the group's run k is read in behind its `held`
// bytes and cut into lines from `taken` on.
struct RunBuffer {
  std::uint64_t position = 0;      // file offset of the run's next unread byte
  std::uint32_t runLength = 0;     // from the run's header
  std::uint32_t runRemaining = 0;  // bytes of the run still in the file
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint32_t held = 0;   // bytes read in, from `base` on
  std::uint32_t taken = 0;  // the first byte not yet cut into a line
  bool endOfData = false;   // the run's bytes are all read in
  bool hasLine = false;     // its head slot holds its next line

  const std::uint8_t* next() const { return base + taken; }
  std::uint32_t unconsumed() const { return held - taken; }
};

// A line's place in a temporary file: its run and its offset in the run.
struct RunPlace {
  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  std::uint32_t run = none;
  std::uint32_t offset = 0;
};

// The state that the external merge owns, from the first run written to the
// last pass; the shared record holds it as `merge`.
struct MergeState {
  Handle tempInputHandle = 0;     // startMergePass opens it, the driver closes it; 0 while closed
  Handle tempOutputHandle = 0;    // writeRun and startMergePass open it, the driver closes it
  std::uint32_t runsWritten = 0;  // writeRun and mergeGroup count them; startMergePass restarts
  std::uint32_t runsLeft = 0;     // startMergePass sets it, startGroup counts it down
  std::uint32_t fanIn = 0;        // setUpRunBuffers: runs per group, 1 to 32
  bool writesRuns = false;        // startMergePass: the pass writes runs, not standard output
  std::array<RunBuffer, maxFanIn> runBuffers{};  // setUpRunBuffers, then startGroup

  // The pass, all restarted by startMergePass.
  std::uint64_t nextRunOffset = 0;  // startGroup: the input file's next run header
  std::uint32_t runsTaken = 0;      // startGroup: runs of the input file taken this pass
  // startMergePass: the pass and the passes expected; refillRunBuffer: the
  // bytes of the input file read this pass.
  ProgressPoint progress;

  // The group being merged.
  std::uint32_t groupRuns = 0;        // startGroup
  std::uint32_t groupBytes = 0;       // startGroup: the merged run's length
  std::uint32_t groupFirstRun = 0;    // startGroup: the input file's number of the group's run 0
  std::uint32_t outputRunOffset = 0;  // mergeGroup: bytes of the run being written
  std::uint64_t comparisons = 0;      // mergeGroup: key comparisons of every group so far

  // The input's last line, when it had no line end, got one appended in its
  // run; a line end that can overlap itself could then cut it differently.
  // So the merge follows that one line through the passes and cuts it by its
  // length (StreamState::partialLine).
  RunPlace partialIn;                          // startMergePass: in the file being read
  RunPlace partialOut;                         // writeRun and mergeGroup: in the file being written
  std::uint32_t partialHead = RunPlace::none;  // startGroup and nextRunLine: its head slot
};

// What the runs and the merge work with besides their own state: the work
// area (the index, and behind it the heads and run buffers of a pass), the
// output buffer that every run and group goes through, the one line order,
// the temporary files' names, and the input's last line when it had no line
// end.
struct MergeWorkspace {
  const WorkArea& area;
  OutputBuffer& output;
  const LineOrder& order;
  const Startup& startup;
  const PartialLine& partialLine;
};

// Turns the file just written into the pass's input and settles `fanIn`,
// `runsLeft` and whether the pass writes runs or standard output.
void startMergePass(MergeState& merge, const MergeWorkspace& space, FatalSink& sink);
void setUpRunBuffers(MergeState& merge, const WorkArea& area, FatalSink& sink);
// Merges the next group of the pass.
void mergeGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink);
// Reads the headers of the group's runs and each run's first line.
void startGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink);

}  // namespace mirvo
