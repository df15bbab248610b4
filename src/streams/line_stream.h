// Line streams: moving bytes between files and memory, and cutting lines.
//
// A line is a `LineRef` into the buffer that holds its bytes; line text is
// never copied while it is cut, sorted or merged, only by the output writer.
// The input buffer is read into at its end and cut into lines from the
// front; the output buffer collects bytes for one handle.
//
// Every failure is fatal through `fatalMessage`; an operation that returns
// has succeeded.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "options/settings.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"
#include "shared/limits.h"

namespace mirvo {

// One line: `text` is the offset of its first byte from the start of the
// work area, `length` its bytes without the line end (at most
// maxLineLength), and `sequence` its number in the batch (1 to n) or its run
// slot in a merge.
struct LineRef {
  std::uint32_t text;
  std::uint16_t length;
  std::uint16_t sequence;
};
static_assert(sizeof(LineRef) == 8);

inline constexpr std::uint8_t ctrlZ = 26;

// The LineIndex as the streams see it: `capacity` slots (slot 0 the sort's
// scratch slot) whose lines are offsets from `areaBase`.
struct LineIndex {
  std::uint8_t* areaBase = nullptr;
  LineRef* slots = nullptr;
  std::uint32_t capacity = 0;

  const std::uint8_t* text(const LineRef& line) const { return areaBase + line.text; }
};

// What the input's front makes of the text when no option chose the line
// end: Linux text (lines end in LF, a Ctrl-Z is a byte like any other) or
// CR LF text (the classic rules: CR LF, and the first Ctrl-Z ends the input).
enum class TextKind : std::uint8_t { undecided, linuxText, crLfText };

// The input buffer. Standard input is read in behind the `held` bytes; a
// batch cuts lines from `batchStart` on, and `taken` is where it has got to.
// The bytes before `batchStart` earlier batches consumed; they are given back
// by moving the rest down only when a batch runs out of room.
struct InputBuffer {
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint32_t held = 0;
  std::uint32_t batchStart = 0;
  std::uint32_t taken = 0;
  bool ended = false;  // the input has ended, at its end or at a Ctrl-Z
  // fillInput judges it once, when the front is in; it stays undecided when
  // an option chose the line end.
  TextKind text = TextKind::undecided;

  std::uint32_t room() const { return size - held; }
  std::uint32_t unconsumed() const { return held - taken; }
};

// The output buffer: `held` bytes from `base` on wait to be written. It is
// written when an append finds `fill` bytes held: its `size`, or less for
// one write that ends at a multiple of the size in the file (alignFlushes).
struct OutputBuffer {
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint32_t held = 0;
  std::uint32_t fill = 0;
};

// The input's last line when it had no line end. It gets one appended in
// its run, and the merge cuts it by its length, since a line end that can
// overlap itself could cut it differently.
struct PartialLine {
  std::uint16_t sequence = 0;  // its slot in the last batch; 0: there is none
  std::uint16_t length = 0;

  bool present() const { return sequence != 0; }
};

// The state that the line streams own; the shared record holds it as
// `streams`.
struct StreamState {
  InputBuffer inputBuffer;      // fillInput fills it, splitLines cuts it
  OutputBuffer outputBuffer;    // appendBytes fills it, flushOutput empties it
  std::uint64_t linesRead = 0;  // splitLines: the lines of every batch so far
  PartialLine partialLine;      // splitLines
};

// A batch as splitLines cuts it: its lines are LineIndex slots 1 to `lines`;
// `bytes` is the length of the run it makes, every line with its line end.
// `overflowed`: the input holds more than the batch, so the output goes
// through runs.
struct Batch {
  std::uint32_t lines = 0;
  std::uint32_t bytes = 0;
  bool overflowed = false;
};

// Result of a line-end search: `length` is the line's length when found,
// the window length otherwise; `next` is the address after the line end.
struct LineEndSearch {
  bool found;
  std::uint32_t length;
  const std::uint8_t* next;
};

// Makes both buffers empty, over the memory that the work area gives them.
void startStreams(StreamState& streams, std::uint8_t* outputBase, std::uint32_t outputSize,
                  std::uint8_t* inputBase, std::uint32_t inputSize);

// Reads standard input into the input buffer until it is full or the input
// ends. When no option chose the line end, it judges the text as soon as
// the bytes read decide it (`judgeFront`), at the latest when the front is
// in (`judgeText`), reading past a Ctrl-Z until then. The first
// Ctrl-Z ends the input under a line end that an option chose and in CR LF
// text, never in binary mode or in Linux text. True when the buffer filled
// before the input ended.
bool fillInput(InputBuffer& in, const SortSettings& settings, FatalSink& sink);

// After the first fill, before any line is cut, the line end in force: LF
// for Linux text, else the line end of the settings (the CR LF default, or
// the one an option chose).
LineEnd settleLineEnd(const InputBuffer& input, const SortSettings& settings);

// Judges text by its first `lineEndSample` bytes (all `count` of them when
// fewer). A bare LF is one that no CR precedes. When the bytes before the
// first Ctrl-Z (all of them in binary mode, or when there is none) hold an
// LF, they decide alone: a bare LF makes Linux text, else it is CR LF text.
// When they hold no LF, all the bytes decide the same way, the Ctrl-Z one
// of them; without any LF the text is CR LF text.
TextKind judgeText(const std::uint8_t* text, std::uint32_t count, bool binaryMode);
// What the first `count` bytes of a longer text decide by the same rule
// whatever the rest of its front holds, or undecided: a bare LF before any
// Ctrl-Z makes Linux text, and so does a bare LF after a Ctrl-Z that no LF
// precedes; an LF before the first Ctrl-Z and no bare LF there makes CR LF
// text, of which nothing after that Ctrl-Z need be read.
TextKind judgeFront(const std::uint8_t* text, std::uint32_t count, bool binaryMode);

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

// Cuts the buffered input into LineIndex slots 1 to n, reading more input
// when the batch needs the room that earlier batches' bytes still take.
Batch splitLines(StreamState& streams, const LineIndex& index, const SortSettings& settings,
                 FatalSink& sink);

// Ends the batch in the input buffer: its unconsumed rest stays where it is
// until a later batch needs the room.
void releaseBatch(InputBuffer& in);

bool inputExhausted(const InputBuffer& in);

// Copies bytes into the output buffer, writing full buffers to `handle`.
void appendBytesAcrossFlushes(OutputBuffer& out, FatalSink& sink, const std::uint8_t* text,
                              std::uint32_t length, Handle handle);
inline void appendBytes(OutputBuffer& out, FatalSink& sink, const std::uint8_t* text,
                        std::uint32_t length, Handle handle) {
  if (length >= out.fill - out.held) {
    appendBytesAcrossFlushes(out, sink, text, length, handle);
    return;
  }
  // The common case: the bytes fit and leave room, so they are one copy; a
  // line end or a run header is copied without a call.
  std::uint8_t* const at = out.base + out.held;
  if (length <= maxLineEndLength) {
    for (std::uint32_t i = 0; i < length; ++i) at[i] = text[i];
  } else {
    std::memcpy(at, text, length);
  }
  out.held += length;
}
void appendLine(OutputBuffer& out, FatalSink& sink, const LineIndex& index, const LineRef& line,
                Handle handle);
void appendLineEnd(OutputBuffer& out, FatalSink& sink, const LineEnd& lineEnd, Handle handle);
void flushOutput(OutputBuffer& out, FatalSink& sink, Handle handle);
// The file that the buffer writes to next holds `fileBytes` bytes already:
// the next write that a full buffer makes ends at the next multiple of the
// buffer's size in the file, so that the writes after it start at such
// multiples, where the system keeps whole blocks of the file's pages.
void alignFlushes(OutputBuffer& out, std::uint64_t fileBytes);

// Writes slots 1 to n, each followed by the line end, to standard output.
void writeBatch(OutputBuffer& out, const LineIndex& index, std::uint32_t n,
                const SortSettings& settings, FatalSink& sink);

// What a file on standard input still holds: its size less its current
// offset (a header read off before the program started does not count), 0
// when the offset lies at or past the end; nothing when standard input is
// not a file. Fatal when a query fails.
std::optional<std::uint64_t> inputFileBytesLeft(FatalSink& sink);

// Fixed-length records: a file on standard input must hold whole records.
void checkInputFileSize(const SortSettings& settings, FatalSink& sink);
// Fixed-length records: the input must not end in a short record.
void checkLastRecord(const StreamState& streams, const SortSettings& settings, FatalSink& sink);

}  // namespace mirvo
