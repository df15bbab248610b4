// The work area: the one block of memory that holds every buffer of a sort.
//
// During the batch phase it holds, in this order, the output buffer, the
// LineIndex (8-byte slots, slot 0 the sort's scratch slot) and the input
// buffer. In a merge pass everything behind the output buffer becomes the
// run heads and run buffers. The block is taken once per run, sized from /M
// or from the input file (input that is not a regular file as a file of
// 64 MiB); when memory is short it falls back to the fixed
// layouts of 229376 and 180224 bytes. The fatal sink holds it and gives it
// back when the program ends.
#pragma once

#include <cstdint>

#include "options/settings.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"
#include "streams/line_stream.h"

namespace mirvo {

inline constexpr std::uint32_t outputBufferSize = 0x10000;      // 65536
inline constexpr std::uint32_t smallOutputBufferSize = 0x4000;  // 16384
inline constexpr std::uint32_t bytesPerSlot = 8;
inline constexpr std::uint32_t fewestSlots = 0x1000;            // 4096
inline constexpr std::uint32_t mostSlots = 0xFF00;              // 65280
inline constexpr std::uint32_t leastInputBuffer = 0x20000;      // 131072
inline constexpr std::uint32_t minimumLayoutSize = 0x38000;     // 229376
inline constexpr std::uint32_t smallestFallbackSize = 0x2C000;  // 180224

// The work area's own state; the shared record holds it as `area`. All of
// it is written by setUpWorkArea.
struct WorkArea {
  std::uint32_t size = 0;            // the size settled on: the block's bytes
  std::uint8_t* areaBase = nullptr;  // the block taken
  std::uint8_t* areaEnd = nullptr;
  std::uint32_t outputSize = 0;     // the output buffer's bytes, at the block's start
  std::uint32_t indexCapacity = 0;  // LineIndex slots, slot 0 included
  std::uint8_t* indexStart = nullptr;
  std::uint32_t inputMinimum = 0;      // the least the input buffer may get
  std::uint8_t* inputStart = nullptr;  // the input buffer, behind the index
  std::uint32_t inputSize = 0;

  LineRef* index() const { return reinterpret_cast<LineRef*>(indexStart); }
  LineIndex lineIndex() const { return LineIndex{areaBase, index(), indexCapacity}; }
};

// Sizes, takes and divides the work area: from /M, or automatically from
// the size of a file on standard input (a pipe or device as a 64 MiB file,
// within the cap and never below the minimum layout); when memory is
// short, the minimum layout or the smallest fallback.
void setUpWorkArea(WorkArea& area, const SortSettings& settings, const SystemValues& system,
                   FatalSink& sink);

}  // namespace mirvo
