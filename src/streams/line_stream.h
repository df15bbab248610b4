// Line streams: moving bytes between files and memory, and cutting lines.
//
// A line is a `LineRef` into the buffer that holds its bytes; line text is
// never copied while it is cut, sorted or merged, only by the output writer.
// One `StreamBuffer` descriptor type serves the input buffer, the output
// buffer and every run buffer of a merge; its `cursor` and `room` change
// meaning with the buffer's state (filling, or being taken from).
//
// Every failure is fatal through `fatalMessage`; an operation that returns
// has succeeded.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "options/settings.h"
#include "platform/platform.h"
#include "shared/limits.h"

namespace mirvo {

struct Context;

// One line: `text` is the offset of its first byte from the start of the
// work area, `length` its bytes without the line end (at most 65519), and
// `sequence` its number in the batch (1 to n) or its run slot in a merge.
struct LineRef {
  std::uint32_t text;
  std::uint16_t length;
  std::uint16_t sequence;
};
static_assert(sizeof(LineRef) == 8);

inline constexpr std::uint8_t ctrlZ = 26;
// The bytes at the input's front from which the text decides its line end:
// one more than a search window, so that the LF after a first line that is
// one byte too long still counts, and the line is refused as under /U.
inline constexpr std::uint32_t lineEndSample = searchWindow + 1;  // 65521

struct StreamBuffer {
  std::uint64_t position = 0;      // run buffers: file offset of the run's next unread byte
  std::uint32_t runLength = 0;     // run buffers: from the run's header
  std::uint32_t runRemaining = 0;  // run buffers: bytes of the run still in the file
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint8_t* cursor = nullptr;
  std::uint32_t held = 0;
  std::uint32_t room = 0;
  std::uint8_t endOfData = 0;
  std::uint8_t hasLine = 0;
};

// The state that the line streams own; the shared record holds it as
// `streams`. The work area lays out both buffers, the streams write the rest.
struct StreamState {
  StreamBuffer inputBuffer;        // fillInput fills it, splitLines takes from it
  StreamBuffer outputBuffer;       // appendBytes fills it, flushOutput empties it
  std::uint64_t linesRead = 0;     // splitLines: the lines of every batch so far
  std::uint8_t partialRecord = 0;  // splitLines: the input's last line had no line end
  // The input's last line, when it had no line end, gets one appended in its
  // run; the merge follows it by the two values that splitLines leaves here.
  std::uint16_t partialSequence = 0;  // splitLines: its slot in the last batch, 0 if none
  std::uint16_t partialLength = 0;    // splitLines: its length
  // releaseBatch: bytes at the input buffer's front that earlier batches
  // consumed and that have not been given back by moving the rest down.
  std::uint32_t consumedFront = 0;
};

// A batch as splitLines cuts it: its lines are LineIndex slots 1 to `lines`;
// `bytes` is the length of the run it makes, every line with its line end.
struct Batch {
  std::uint32_t lines = 0;
  std::uint32_t bytes = 0;
};

// Result of a line-end search: `length` is the line's length when found,
// the window length otherwise; `next` is the address after the line end.
struct LineEndSearch {
  bool found;
  std::uint32_t length;
  const std::uint8_t* next;
};

void initStreamBuffer(StreamBuffer& buffer, std::uint8_t* base, std::uint32_t size);

// Reads standard input into the input buffer until it is full or the input
// ends; outside binary mode the first Ctrl-Z ends the input.
void fillInput(Context& ctx);

// After the first fill, before any line is cut: when no option chose the
// line end, LF for text that ends its lines so, else the CR LF default.
void settleLineEnd(const StreamBuffer& input, SortSettings& settings);

// True when `text` ends its lines in LF: it holds an LF, and no CR LF.
bool endsLinesInLf(const std::uint8_t* text, std::uint32_t count);

// Looks for `lineEnd` in the `window` bytes from `start`, or, when
// `fixedLength` is not 0, for the end of a record of that length; never
// looks beyond the window.
inline LineEndSearch findLineEnd(const LineEnd& lineEnd, std::uint32_t fixedLength,
                                 const std::uint8_t* start, std::uint32_t window) {
  if (fixedLength != 0) {
    if (window >= fixedLength) return {true, fixedLength, start + fixedLength};
    return {false, window, nullptr};
  }
  const std::uint32_t rest = static_cast<std::uint32_t>(lineEnd.lastIndex);
  const std::uint8_t first = lineEnd.bytes[0];
  const std::uint8_t* const end = start + window;
  const std::uint8_t* p = start;
  while (p < end) {
    const void* hit = std::memchr(p, first, static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    const auto* at = static_cast<const std::uint8_t*>(hit);
    if (static_cast<std::uint32_t>(end - at) - 1 < rest) break;
    if (rest == 0 || std::memcmp(at + 1, lineEnd.bytes.data() + 1, rest) == 0) {
      return {true, static_cast<std::uint32_t>(at - start), at + 1 + rest};
    }
    p = at + 1;  // a false start
  }
  return {false, window, nullptr};
}

// Cuts the buffered input into LineIndex slots 1 to n.
Batch splitLines(Context& ctx);

// Moves the unconsumed bytes of a buffer being taken from to its base; the
// buffer is filling again.
void compactBuffer(StreamBuffer& buffer);

// Ends the batch in the input buffer: the buffer is filling again, and its
// unconsumed rest stays where it is until a later batch needs the room.
void releaseBatch(Context& ctx);

bool inputExhausted(const Context& ctx);

// Copies bytes into the output buffer, writing full buffers to `handle`.
void appendBytes(Context& ctx, const std::uint8_t* text, std::uint32_t length, Handle handle);
void appendLine(Context& ctx, const LineRef& line, Handle handle);
void appendLineEnd(Context& ctx, Handle handle);
void flushOutput(Context& ctx, Handle handle);

// Writes slots 1 to n, each followed by the line end, to standard output.
void writeBatch(Context& ctx, std::uint32_t n);

// What a file on standard input still holds: its size less its current
// offset (a header read off before the program started does not count), 0
// when the offset lies at or past the end; nothing when standard input is
// not a file. Fatal when a query fails.
std::optional<std::uint64_t> inputFileBytesLeft(Context& ctx);

// Fixed-length records: a file on standard input must hold whole records.
void checkInputFileSize(Context& ctx);
// Fixed-length records: the input must not end in a short record.
void checkLastRecord(Context& ctx);

}  // namespace mirvo
