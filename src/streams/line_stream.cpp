// Line streams: reading standard input, cutting lines, buffered output.
//
// Sections: buffers, reading, cutting, output, and the checks of
// fixed-length input.
#include "streams/line_stream.h"

#include <cstring>

namespace mirvo {

// ---- Buffers --------------------------------------------------------------

void startStreams(StreamState& streams, std::uint8_t* outputBase, std::uint32_t outputSize,
                  std::uint8_t* inputBase, std::uint32_t inputSize) {
  streams.outputBuffer = OutputBuffer{outputBase, outputSize, 0};
  streams.inputBuffer = InputBuffer{inputBase, inputSize, 0, 0, 0, false};
}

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
void releaseBatch(InputBuffer& in) { in.batchStart = in.taken; }

bool inputExhausted(const InputBuffer& in) { return in.ended && in.unconsumed() == 0; }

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
void settleLineEnd(const InputBuffer& input, SortSettings& settings) {
  if (settings.lineEndGiven) return;
  const std::uint32_t sample = input.held < lineEndSample ? input.held : lineEndSample;
  if (!endsLinesInLf(input.base, sample)) return;
  settings.lineEnd.bytes[0] = 10;
  settings.lineEnd.lastIndex = 0;
}

bool fillInput(InputBuffer& in, const SortSettings& settings, FatalSink& sink) {
  if (in.ended) return false;
  for (;;) {
    const std::uint32_t room = in.room();
    if (room == 0) return true;
    std::uint8_t* const at = in.base + in.held;
    std::uint32_t got = 0;
    if (sink.os.DosRead(standardInput, at, room, &got) != noError) {
      fatalMessage(sink, Message::inputReadError);
    }
    if (got > room) got = room;
    bool ended = got == 0;
    if (!settings.binaryMode && got != 0) {
      const void* z = std::memchr(at, ctrlZ, got);
      if (z != nullptr) {
        got = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(z) - at);
        ended = true;
      }
    }
    in.held += got;
    if (ended) {
      in.ended = true;
      return false;
    }
  }
}

// ---- Cutting --------------------------------------------------------------

namespace {

// A batch being cut, with what it is cut by.
struct Cut {
  StreamState& streams;
  const LineIndex& index;
  const SortSettings& settings;
  FatalSink& sink;
  Batch batch;
};

// The batch being cut has reached the end of the bytes held while bytes
// that earlier batches consumed still take room at the front: the batch's
// bytes move down to the base, its lines with them, and the room is filled.
// So a batch sees exactly the bytes that it would have seen had the rest
// been moved down before it began. False when no room can be made: the
// input has ended, or nothing lies before the batch.
bool makeRoom(Cut& cut) {
  InputBuffer& in = cut.streams.inputBuffer;
  const std::uint32_t front = in.batchStart;
  if (in.ended || front == 0) return false;
  for (std::uint32_t i = 1; i <= cut.batch.lines; ++i) cut.index.slots[i].text -= front;
  in.held -= front;
  std::memmove(in.base, in.base + front, in.held);
  in.batchStart = 0;
  in.taken -= front;
  if (fillInput(in, cut.settings, cut.sink)) cut.batch.overflowed = true;
  return true;
}

// Puts the line of `length` bytes at the cut's place into the next slot and
// moves on by `consumed` bytes.
void addLine(Cut& cut, std::uint32_t length, std::uint32_t consumed) {
  InputBuffer& in = cut.streams.inputBuffer;
  const std::uint32_t n = ++cut.batch.lines;
  cut.index.slots[n] = LineRef{static_cast<std::uint32_t>(in.base + in.taken - cut.index.areaBase),
                               static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(n)};
  in.taken += consumed;
  cut.batch.bytes += length + cut.settings.lineEnd.length();
}

// Cuts the next line into the batch; false when the bytes held end the
// batch.
bool cutLine(Cut& cut) {
  InputBuffer& in = cut.streams.inputBuffer;
  const std::uint32_t unconsumed = in.unconsumed();
  if (unconsumed == 0) return makeRoom(cut);
  const std::uint32_t window = unconsumed < searchWindow ? unconsumed : searchWindow;
  const std::uint8_t* const start = in.base + in.taken;
  const LineEndSearch line =
      findLineEnd(cut.settings.lineEnd, cut.settings.fixedLength, start, window);
  if (line.found) {
    addLine(cut, line.length, static_cast<std::uint32_t>(line.next - start));
    return true;
  }
  if (window == searchWindow) fatalMessage(cut.sink, Message::lineTooLong);
  if (!in.ended) return makeRoom(cut);
  // The input has ended: the rest is its last line, without a line end.
  addLine(cut, unconsumed, unconsumed);
  cut.streams.partialLine = PartialLine{static_cast<std::uint16_t>(cut.batch.lines),
                                        static_cast<std::uint16_t>(unconsumed)};
  return true;
}

}  // namespace

Batch splitLines(StreamState& streams, const LineIndex& index, const SortSettings& settings,
                 FatalSink& sink) {
  Cut cut{streams, index, settings, sink, Batch{}};
  const std::uint32_t lastSlot = index.capacity - 1;
  while (cut.batch.lines < lastSlot && cutLine(cut)) {
  }
  if (cut.batch.lines == lastSlot && streams.inputBuffer.unconsumed() != 0) {
    cut.batch.overflowed = true;
  }
  streams.linesRead += cut.batch.lines;
  return cut.batch;
}

// ---- Output ---------------------------------------------------------------

void flushOutput(OutputBuffer& out, FatalSink& sink, Handle handle) {
  std::uint32_t written = 0;
  if (sink.os.DosWrite(handle, out.base, out.held, &written) != noError || written < out.held) {
    fatalMessage(sink, Message::writeError);
  }
  out.held = 0;
}

void appendBytes(OutputBuffer& out, FatalSink& sink, const std::uint8_t* text, std::uint32_t length,
                 Handle handle) {
  std::uint8_t* const at = out.base + out.held;
  if (length < out.size - out.held) {
    // The common case: the bytes fit and leave room, so they are one copy;
    // a line end or a run header is copied without a call.
    if (length <= maxLineEndLength) {
      for (std::uint32_t i = 0; i < length; ++i) at[i] = text[i];
    } else {
      std::memcpy(at, text, length);
    }
    out.held += length;
    return;
  }
  while (length != 0) {
    if (out.held == out.size) flushOutput(out, sink, handle);
    const std::uint32_t room = out.size - out.held;
    const std::uint32_t piece = length < room ? length : room;
    std::memcpy(out.base + out.held, text, piece);
    out.held += piece;
    text += piece;
    length -= piece;
  }
}

void appendLine(OutputBuffer& out, FatalSink& sink, const LineIndex& index, const LineRef& line,
                Handle handle) {
  appendBytes(out, sink, index.text(line), line.length, handle);
}

void appendLineEnd(OutputBuffer& out, FatalSink& sink, const LineEnd& lineEnd, Handle handle) {
  appendBytes(out, sink, lineEnd.data(), lineEnd.length(), handle);
}

void writeBatch(OutputBuffer& out, const LineIndex& index, std::uint32_t n,
                const SortSettings& settings, FatalSink& sink) {
  for (std::uint32_t i = 1; i <= n; ++i) {
    appendLine(out, sink, index, index.slots[i], standardOutput);
    appendLineEnd(out, sink, settings.lineEnd, standardOutput);
  }
  flushOutput(out, sink, standardOutput);
}

// ---- Fixed-length checks --------------------------------------------------

void checkLastRecord(const StreamState& streams, const SortSettings& settings, FatalSink& sink) {
  if (settings.fixedLength != 0 && streams.partialLine.present()) {
    fatalMessage(sink, Message::fixedLengthMismatch);
  }
}

void checkInputFileSize(const SortSettings& settings, FatalSink& sink) {
  const std::uint32_t record = settings.fixedLength;
  if (record == 0) return;
  const std::optional<std::uint64_t> bytes = inputFileBytesLeft(sink);
  if (bytes && *bytes % record != 0) fatalMessage(sink, Message::fixedLengthMismatch);
}

std::optional<std::uint64_t> inputFileBytesLeft(FatalSink& sink) {
  std::uint32_t type = 0;
  if (sink.os.DosQueryHType(standardInput, &type) != noError) {
    fatalMessage(sink, Message::handleTypeFailed);
  }
  if ((type & 0xFF) != handleTypeFile) return std::nullopt;
  std::uint64_t fileSize = 0;
  std::uint64_t offset = 0;
  if (sink.os.DosQueryFileInfo(standardInput, &fileSize) != noError ||
      sink.os.DosQueryFilePtr(standardInput, &offset) != noError) {
    fatalMessage(sink, Message::fileInfoFailed);
  }
  return fileSize > offset ? fileSize - offset : 0;
}

}  // namespace mirvo
