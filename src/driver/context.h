// The state of one run of the program.
//
// The subsystems work directly on this shared record; it holds what the
// program keeps for the whole process: the settings, the start-up values,
// the collating table, the work area with its buffers, and the run state of
// the batch and merge loops. Tests build one per run over a test double.
#pragma once

#include <array>
#include <cstdint>

#include "collate/collating_table.h"
#include "memory/work_area.h"
#include "merge/merge_pass.h"
#include "options/settings.h"
#include "options/startup.h"
#include "ordering/ordering.h"
#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

struct Context {
  explicit Context(Platform& platform) : os(platform) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Platform& os;
  std::uint32_t exitCode = 2;

  SortSettings settings;
  Startup startup;

  CollatingTable collatingTable = builtInTable;
  LineOrder order;  // chosen once, before the first batch

  WorkArea area;
  StreamBuffer inputBuffer;
  StreamBuffer outputBuffer;
  std::array<StreamBuffer, maxFanIn> runBuffers{};

  // Batch and merge state.
  std::uint8_t outputToTemp = 0;
  std::uint64_t linesRead = 0;
  std::uint8_t partialRecord = 0;
  std::uint32_t runBytes = 0;
  std::uint32_t runsWritten = 0;
  std::uint32_t runsLeft = 0;
  std::uint32_t fanIn = 0;
  std::uint32_t groupRuns = 0;
  std::uint64_t nextRunOffset = 0;
  Handle tempInputHandle = 0;
  Handle tempOutputHandle = 0;

  // The input's last line, when it had no line end, got one appended in its
  // run; a line end that can overlap itself could then cut it differently.
  // So the merge follows that one line through the passes and cuts it by its
  // length: its run and offset in the file being read (`partialIn`) and in
  // the file being written (`partialOut`).
  struct RunPlace {
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::uint32_t run = none;
    std::uint32_t offset = 0;
  };
  std::uint16_t partialSequence = 0;  // its slot in the last batch, 0 if none
  std::uint16_t partialLength = 0;
  RunPlace partialIn;
  RunPlace partialOut;
  std::uint32_t partialHead = RunPlace::none;  // the head slot that holds it
  std::uint32_t runsTaken = 0;                 // runs of the input file taken this pass
  std::uint32_t groupFirstRun = 0;             // the input file's number of the group's run 0
  std::uint32_t outputRunOffset = 0;           // bytes of the run being written
};

}  // namespace mirvo
