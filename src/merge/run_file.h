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

namespace mirvo {

struct Context;

// Builds the paths of the temporary input and output file.
void makeTempNames(Context& ctx);
// Appends a run's header, `runBytes` as 4 bytes little-endian, through the
// output buffer to `handle`.
void appendRunHeader(Context& ctx, Handle handle);
// Writes LineIndex slots 1 to n as the next run of the temporary output file.
void writeRun(Context& ctx, std::uint32_t n);

}  // namespace mirvo
