// Temporary files and runs.
//
// An input larger than one batch is sorted through two temporary files,
// MVnnnnnI.TMP (the input of a merge pass) and MVnnnnnO.TMP (the runs being
// written), nnnnn being the low 16 bits of the process id, in the directory
// that TMP names. Both hold runs back to back; see run_file.md for the
// format.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

struct Context;

// Builds the paths of the temporary input and output file.
void makeTempNames(Context& ctx);
// Opens the temporary output file unless it is open.
void openTempOutput(Context& ctx);
// Appends a run's header, `runLength` as 4 bytes little-endian, through the
// output buffer to `handle`.
void appendRunHeader(Context& ctx, Handle handle, std::uint32_t runLength);
// Writes the sorted batch as the next run of the temporary output file,
// opening the file before the first run.
void writeRun(Context& ctx, const Batch& batch);

}  // namespace mirvo
