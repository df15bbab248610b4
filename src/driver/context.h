// The state of one run of the program.
//
// The record composes the state that each subsystem declares, and owns, in
// its own header; the comment on each member names who writes it. Only the
// driver's phases take the whole record: they hand each subsystem's routine
// its own state, what it reads of the others, the settings and the fatal
// sink. Tests build one per run over a test double.
//
// No file outside driver/ names the record (scripts/check-layering).
#pragma once

#include <cstdint>
#include <optional>

#include "collate/character_weights.h"
#include "collate/collating_table.h"
#include "memory/work_area.h"
#include "merge/merge_pass.h"
#include "options/settings.h"
#include "options/startup.h"
#include "ordering/ordering.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

struct Context {
  explicit Context(Platform& platform) : sink(platform) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The system, the exit code of the phase in progress (the driver, at the
  // start of each phase) and the way out of the process.
  FatalSink sink;

  // The command line's option handlers, then applyDerivedSettings; read-only
  // after that, but for the line end that the driver stores once the text
  // has settled it.
  SortSettings settings;
  Startup startup;    // locateArguments, at start-up
  PathBuffers paths;  // allocatePathBuffers; each buffer filled by its room

  CollatingTable collatingTable = builtInTable;  // loadTableFile or loadSystemTable
  // loadSystemTable, when the system table of a UTF-8 code page is in
  // force: the text is then compared by characters, not by the table.
  std::optional<CharacterWeights> characterWeights;
  LineOrder order;  // the driver, once before the first batch
  // The batch sort's weights under character weights, within a budget set
  // by the work area (the driver, once it is sized; memory is taken at the
  // first batch that needs it).
  SortPlaces sortPlaces;

  WorkArea area;        // setUpWorkArea
  StreamState streams;  // the line streams (streams/)
  MergeState merge;     // the runs and the merge passes (merge/)

  // What the runs and the merge work with besides their own state.
  MergeWorkspace mergeWorkspace() {
    return MergeWorkspace{area, streams.outputBuffer, order, paths.temp, streams.partialLine};
  }
};

}  // namespace mirvo
