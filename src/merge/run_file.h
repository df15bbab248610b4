// Temporary files and runs.
//
// An input larger than one batch is sorted through two temporary files,
// MVnnnnnI.TMP (the input of a merge pass) and MVnnnnnO.TMP (the runs being
// written), nnnnn being the low 16 bits of the process id, in the directory
// that TMP names. Both hold runs back to back; see run_file.md for the
// format.
#pragma once

#include <array>
#include <cstdint>

#include "merge/merge_pass.h"
#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

// A run's header: the length of the run's lines, 4 bytes little-endian.
inline constexpr std::uint32_t runHeaderSize = 4;
using RunHeader = std::array<std::uint8_t, runHeaderSize>;

constexpr RunHeader encodeRunHeader(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}
constexpr std::uint32_t decodeRunHeader(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
static_assert(decodeRunHeader(encodeRunHeader(0x12345678u).data()) == 0x12345678u);

// Builds the paths of the temporary input and output file in their buffers
// of the start-up's block.
void makeTempNames(const TempPaths& paths, const SystemValues& values, FatalSink& sink);
// Opens the temporary output file unless it is open.
void openTempOutput(TempFiles& files, const TempPaths& paths, FatalSink& sink);
// Appends a run's header, `runLength` as 4 bytes little-endian, through the
// output buffer to `handle`.
void appendRunHeader(OutputBuffer& out, FatalSink& sink, Handle handle, std::uint32_t runLength);
// Writes the sorted batch as the next run of the temporary output file,
// opening the file before the first run.
void writeRun(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
              FatalSink& sink, const Batch& batch);

}  // namespace mirvo
