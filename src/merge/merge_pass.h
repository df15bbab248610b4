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
  bool endLooked = false;   // the group's merge has read the run's last line once

  const std::uint8_t* next() const { return base + taken; }
  std::uint32_t unconsumed() const { return held - taken; }
};

// A line's place in a temporary file: its run and its offset in the run.
struct RunPlace {
  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  std::uint32_t run = none;
  std::uint32_t offset = 0;
};

// The temporary files' handles, 0 while closed: writeRun and
// startMergePass open them, closeTempInput and closeTempOutput close them.
struct TempFiles {
  Handle input = 0;
  Handle output = 0;
};

// The runs of the file being written: writeRun appends the batches' runs,
// the merge of a group its merged run; startMergePass begins a new file.
struct RunsOut {
  std::uint32_t count = 0;       // the runs begun
  std::uint32_t lastLength = 0;  // the merge of a group: bytes of the run being written
  // writeRun, and the merge of a pass: the bytes written to the file (to
  // standard output in the last pass) so far.
  std::uint64_t fileBytes = 0;
  // The input's last line, when it had no line end, got one appended in its
  // run; a line end that can overlap itself could then cut it differently.
  // So the merge follows that one line through the passes and cuts it by its
  // length (StreamState::partialLine): here its place in the file written.
  RunPlace partial;
};

// A merge pass: startMergePass and setUpRunBuffers set it up, and each
// group takes its runs from it.
struct PassState {
  std::uint32_t fanIn = 0;          // runs per group, 1 to 32
  bool writesRuns = false;          // the pass writes runs, not standard output
  std::uint32_t runsLeft = 0;       // runs of the input file not yet taken
  std::uint32_t runsTaken = 0;      // runs of the input file taken
  std::uint64_t nextRunOffset = 0;  // the input file's next run header
  // The pass and the passes expected, and the bytes of the input file read.
  ProgressPoint progress;
  RunPlace partialIn;  // the input's last line without a line end, in the file read
  std::array<RunBuffer, maxFanIn> runBuffers{};
};

// The group being merged: startGroup, then the group's merge.
struct GroupState {
  std::uint32_t runs = 0;
  std::uint32_t bytes = 0;                     // the merged run's length
  std::uint32_t firstRun = 0;                  // the input file's number of the group's run 0
  std::uint32_t partialHead = RunPlace::none;  // the head slot of the line without a line end
};

// The state that the external merge owns, from the first run written to the
// last pass, by who writes it; the shared record holds it as `merge`.
struct MergeState {
  TempFiles files;
  RunsOut runsOut;
  PassState pass;
  GroupState group;
  std::uint64_t comparisons = 0;  // mergeGroup: key comparisons of every group so far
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
  const TempPaths& temp;
  const PartialLine& partialLine;
};

// Turns the file just written into the pass's input and settles `fanIn`,
// `runsLeft` and whether the pass writes runs or standard output.
void startMergePass(MergeState& merge, const MergeWorkspace& space, FatalSink& sink);
// Lays out the run buffers of a pass over `runs` runs and settles its fan-in.
void setUpRunBuffers(PassState& pass, std::uint32_t runs, const WorkArea& area, FatalSink& sink);
// Close the temporary input or output file, if open.
void closeTempInput(TempFiles& files, FatalSink& sink);
void closeTempOutput(TempFiles& files, FatalSink& sink);
// Merges the next group of the pass.
void mergeGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink);
// Reads the headers of the group's runs and each run's first line.
void startGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink);

}  // namespace mirvo
