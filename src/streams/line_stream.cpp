// Line streams: reading standard input, cutting lines, buffered output.
//
// Sections: buffers, reading, line-end search and cutting, output, and the
// checks of fixed-length input.
#include "streams/line_stream.h"

#include <cstring>

#include "driver/context.h"
#include "platform/fatal_sink.h"

namespace mirvo {

// ---- Buffers --------------------------------------------------------------

void initStreamBuffer(StreamBuffer& buffer, std::uint8_t* base, std::uint32_t size) {
  buffer.position = 0;
  buffer.runLength = 0;
  buffer.runRemaining = 0;
  buffer.held = 0;
  buffer.base = base;
  buffer.size = size;
  buffer.cursor = base;
  buffer.room = size;
  buffer.endOfData = 0;
  buffer.hasLine = 0;
}

void compactBuffer(StreamBuffer& buffer) {
  const std::uint32_t rest = buffer.room;
  if (rest != 0 && buffer.cursor != buffer.base) std::memmove(buffer.base, buffer.cursor, rest);
  buffer.held = rest;
  buffer.room = buffer.size - rest;
  buffer.cursor = buffer.base + rest;
}

// The rest is moved down only when a batch runs out of bytes before the
// input has ended (`splitLines`), so every byte is moved at most once,
// whatever the sizes of the buffer and the index.
void releaseBatch(Context& ctx) {
  StreamBuffer& in = ctx.streams.inputBuffer;
  ctx.streams.consumedFront = static_cast<std::uint32_t>(in.cursor - in.base);
  in.cursor = in.base + in.held;
  in.room = in.size - in.held;
}

bool inputExhausted(const Context& ctx) {
  return ctx.streams.inputBuffer.endOfData != 0 && ctx.streams.inputBuffer.room == 0;
}

// ---- Reading --------------------------------------------------------------

bool endsLinesInLf(const std::uint8_t* text, std::uint32_t count) {
  const std::uint8_t* const end = text + count;
  bool lf = false;
  for (const std::uint8_t* p = text; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    if (p != text && p[-1] == '\r') return false;
    lf = true;
  }
  return lf;
}

// Linux text ends its lines in LF, and an LF file read with CR LF would be
// one long line. Unless the command line chose the line end, the front of
// the input decides it, once, after the first fill and before the first
// line is cut: that fill holds the front whole, from a file or a pipe
// alike, since the input buffer is larger than it.
void settleLineEnd(const StreamBuffer& input, SortSettings& settings) {
  if (settings.lineEndGiven) return;
  const std::uint32_t sample = input.held < lineEndSample ? input.held : lineEndSample;
  if (!endsLinesInLf(input.base, sample)) return;
  settings.lineEnd.bytes[0] = 10;
  settings.lineEnd.lastIndex = 0;
}

void fillInput(Context& ctx) {
  StreamBuffer& in = ctx.streams.inputBuffer;
  if (in.endOfData != 0) return;
  for (;;) {
    if (in.room == 0) {
      ctx.outputToTemp = 1;
      return;
    }
    std::uint32_t got = 0;
    if (ctx.sink.os.DosRead(standardInput, in.cursor, in.room, &got) != noError) {
      fatalMessage(ctx.sink, Message::inputReadError);
    }
    if (got > in.room) got = in.room;
    bool ended = got == 0;
    if (!ctx.settings.binaryMode && got != 0) {
      const void* z = std::memchr(in.cursor, ctrlZ, got);
      if (z != nullptr) {
        got = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(z) - in.cursor);
        ended = true;
      }
    }
    in.held += got;
    in.room -= got;
    in.cursor += got;
    if (ended) {
      in.endOfData = 1;
      return;
    }
  }
}

// ---- Line-end search and cutting ------------------------------------------

namespace {

// The batch being cut has reached the end of the bytes held while bytes
// that earlier batches consumed still take room at the front: the batch's
// bytes move down to the base, its lines with them, and the room is filled.
// So a batch sees exactly the bytes that it would have seen had the rest
// been moved down before it began.
void makeRoomAndFill(Context& ctx, std::uint32_t n) {
  StreamBuffer& in = ctx.streams.inputBuffer;
  const std::uint32_t front = ctx.streams.consumedFront;
  LineRef* index = ctx.area.index();
  for (std::uint32_t i = 1; i <= n; ++i) index[i].text -= front;
  in.held -= front;
  std::memmove(in.base, in.base + front, in.held);
  ctx.streams.consumedFront = 0;
  const std::uint32_t unconsumed = in.room;
  std::uint8_t* const lineStart = in.cursor - front;
  const std::uint32_t held = in.held;
  in.cursor = in.base + held;
  in.room = in.size - held;
  fillInput(ctx);
  in.room = unconsumed + (in.held - held);
  in.cursor = lineStart;
}

}  // namespace

// (Tangled until overflow is reported instead of set as a flag.)
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Batch splitLines(Context& ctx) {
  StreamState& streams = ctx.streams;
  StreamBuffer& in = streams.inputBuffer;
  LineRef* index = ctx.area.index();
  const std::uint32_t lineEndLength = ctx.settings.lineEnd.length();
  const std::uint32_t lastSlot = ctx.area.indexCapacity - 1;
  in.room = in.held - streams.consumedFront;
  in.cursor = in.base + streams.consumedFront;
  std::uint32_t n = 0;
  std::uint32_t runBytes = 0;
  for (;;) {
    if (in.room == 0) {
      if (in.endOfData != 0 || streams.consumedFront == 0) break;
      makeRoomAndFill(ctx, n);
      continue;
    }
    const std::uint32_t window = in.room < searchWindow ? in.room : searchWindow;
    LineEndSearch line =
        findLineEnd(ctx.settings.lineEnd, ctx.settings.fixedLength, in.cursor, window);
    std::uint32_t consumed;
    if (line.found) {
      consumed = static_cast<std::uint32_t>(line.next - in.cursor);
    } else {
      if (window == searchWindow) fatalMessage(ctx.sink, Message::lineTooLong);
      if (in.endOfData == 0 && streams.consumedFront != 0) {
        makeRoomAndFill(ctx, n);
        continue;
      }
      if (in.endOfData == 0) break;
      // The input has ended: the rest is its last line, without a line end.
      streams.partialRecord = 1;
      line.length = in.room;
      consumed = in.room;
    }
    ++n;
    if (!line.found) {
      streams.partialSequence = static_cast<std::uint16_t>(n);
      streams.partialLength = static_cast<std::uint16_t>(line.length);
    }
    index[n] = LineRef{static_cast<std::uint32_t>(in.cursor - ctx.area.areaBase),
                       static_cast<std::uint16_t>(line.length), static_cast<std::uint16_t>(n)};
    in.room -= consumed;
    in.cursor += consumed;
    runBytes += line.length + lineEndLength;
    if (n == lastSlot) {
      if (in.room != 0) ctx.outputToTemp = 1;
      break;
    }
  }
  streams.linesRead += n;
  return Batch{n, runBytes};
}

// ---- Output ---------------------------------------------------------------

void flushOutput(Context& ctx, Handle handle) {
  StreamBuffer& out = ctx.streams.outputBuffer;
  std::uint32_t written = 0;
  if (ctx.sink.os.DosWrite(handle, out.base, out.held, &written) != noError || written < out.held) {
    fatalMessage(ctx.sink, Message::writeError);
  }
  out.held = 0;
  out.cursor = out.base;
  out.room = out.size;
}

void appendBytes(Context& ctx, const std::uint8_t* text, std::uint32_t length, Handle handle) {
  StreamBuffer& out = ctx.streams.outputBuffer;
  if (length < out.room) {
    // The common case: the bytes fit and leave room, so they are one copy;
    // a line end or a run header is copied without a call.
    if (length <= maxLineEndLength) {
      for (std::uint32_t i = 0; i < length; ++i) out.cursor[i] = text[i];
    } else {
      std::memcpy(out.cursor, text, length);
    }
    out.cursor += length;
    out.held += length;
    out.room -= length;
    return;
  }
  while (length != 0) {
    if (out.room == 0) flushOutput(ctx, handle);
    const std::uint32_t piece = length < out.room ? length : out.room;
    std::memcpy(out.cursor, text, piece);
    out.held += piece;
    out.room -= piece;
    out.cursor += piece;
    text += piece;
    length -= piece;
  }
}

void appendLine(Context& ctx, const LineRef& line, Handle handle) {
  appendBytes(ctx, ctx.area.areaBase + line.text, line.length, handle);
}

void appendLineEnd(Context& ctx, Handle handle) {
  appendBytes(ctx, ctx.settings.lineEnd.data(), ctx.settings.lineEnd.length(), handle);
}

void writeBatch(Context& ctx, std::uint32_t n) {
  const LineRef* index = ctx.area.index();
  for (std::uint32_t i = 1; i <= n; ++i) {
    appendLine(ctx, index[i], standardOutput);
    appendLineEnd(ctx, standardOutput);
  }
  flushOutput(ctx, standardOutput);
}

// ---- Fixed-length checks --------------------------------------------------

void checkLastRecord(Context& ctx) {
  if (ctx.settings.fixedLength != 0 && ctx.streams.partialRecord != 0) {
    fatalMessage(ctx.sink, Message::fixedLengthMismatch);
  }
}

void checkInputFileSize(Context& ctx) {
  const std::uint32_t record = ctx.settings.fixedLength;
  if (record == 0) return;
  const std::optional<std::uint64_t> bytes = inputFileBytesLeft(ctx);
  if (bytes && *bytes % record != 0) fatalMessage(ctx.sink, Message::fixedLengthMismatch);
}

std::optional<std::uint64_t> inputFileBytesLeft(Context& ctx) {
  std::uint32_t type = 0;
  if (ctx.sink.os.DosQueryHType(standardInput, &type) != noError) {
    fatalMessage(ctx.sink, Message::handleTypeFailed);
  }
  if ((type & 0xFF) != handleTypeFile) return std::nullopt;
  std::uint64_t fileSize = 0;
  std::uint64_t offset = 0;
  if (ctx.sink.os.DosQueryFileInfo(standardInput, &fileSize) != noError ||
      ctx.sink.os.DosQueryFilePtr(standardInput, &offset) != noError) {
    fatalMessage(ctx.sink, Message::fileInfoFailed);
  }
  return fileSize > offset ? fileSize - offset : 0;
}

}  // namespace mirvo
