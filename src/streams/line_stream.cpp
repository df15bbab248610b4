// Line streams: reading standard input, cutting lines, buffered output.
//
// Sections: buffers, reading, cutting, output, and the checks of
// fixed-length input.
#include "streams/line_stream.h"

#include <cstring>

#include "shared/decimal.h"

namespace mirvo {

// ---- Buffers --------------------------------------------------------------

void startStreams(StreamState& streams, std::uint8_t* outputBase, std::uint32_t outputSize,
                  std::uint8_t* inputBase, std::uint32_t inputSize) {
  streams.outputBuffer = OutputBuffer{outputBase, outputSize, 0, outputSize};
  streams.inputBuffer = InputBuffer{inputBase, inputSize, 0, 0, 0, false};
}

// The rest is moved down only when a batch runs out of bytes before the
// input has ended (`splitLines`), so every byte is moved at most once,
// whatever the sizes of the buffer and the index.
void releaseBatch(InputBuffer& in) { in.batchStart = in.taken; }

bool inputExhausted(const InputBuffer& in) { return in.ended && in.unconsumed() == 0; }

// ---- Reading --------------------------------------------------------------

namespace {

// True when the `count` bytes from `text` hold an LF that no CR precedes.
bool holdsBareLf(const std::uint8_t* text, std::uint32_t count) {
  const std::uint8_t* const end = text + count;
  for (const std::uint8_t* p = text; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) return false;
    if (p == text || p[-1] != '\r') return true;
  }
  return false;
}

// The first Ctrl-Z of the `count` bytes from `text`, or nothing.
const std::uint8_t* findCtrlZ(const std::uint8_t* text, std::uint32_t count) {
  return static_cast<const std::uint8_t*>(std::memchr(text, ctrlZ, count));
}

// A Ctrl-Z ends the input under a line end that an option chose and in CR
// LF text, never in binary mode, in Linux text, or before the text is
// judged: the judgement needs the bytes behind a Ctrl-Z.
bool ctrlZEndsInput(const InputBuffer& in, const SortSettings& settings) {
  if (settings.binaryMode) return false;
  return settings.lineEndGiven || in.text == TextKind::crLfText;
}

// Drops the bytes from the first Ctrl-Z of the `count` bytes held from
// `from` on; true when there was one.
bool cutAtCtrlZ(InputBuffer& in, std::uint32_t from, std::uint32_t count) {
  const std::uint8_t* const z = findCtrlZ(in.base + from, count);
  if (z == nullptr) return false;
  in.held = static_cast<std::uint32_t>(z - in.base);
  return true;
}

}  // namespace

TextKind judgeText(const std::uint8_t* text, std::uint32_t count, bool binaryMode) {
  const std::uint32_t window = count < lineEndSample ? count : lineEndSample;
  std::uint32_t deciding = window;
  if (!binaryMode) {
    const std::uint8_t* const z = findCtrlZ(text, window);
    if (z != nullptr) {
      const auto before = static_cast<std::uint32_t>(z - text);
      if (std::memchr(text, '\n', before) != nullptr) deciding = before;
    }
  }
  return holdsBareLf(text, deciding) ? TextKind::linuxText : TextKind::crLfText;
}

TextKind judgeFront(const std::uint8_t* text, std::uint32_t count, bool binaryMode) {
  // A bare LF that no Ctrl-Z precedes, or in binary mode any bare LF, is in
  // the deciding bytes whatever follows.
  const std::uint8_t* const z = binaryMode ? nullptr : findCtrlZ(text, count);
  if (z != nullptr) {
    const auto before = static_cast<std::uint32_t>(z - text);
    if (std::memchr(text, '\n', before) != nullptr) {
      return holdsBareLf(text, before) ? TextKind::linuxText : TextKind::crLfText;
    }
  }
  // Without an LF before the Ctrl-Z the whole window decides, and a bare LF
  // anywhere in it makes Linux text.
  return holdsBareLf(text, count) ? TextKind::linuxText : TextKind::undecided;
}

// Linux text ends its lines in LF, and an LF file read with CR LF would be
// one long line, so unless the command line chose the line end, the front
// of the input decides it. fillInput has judged the text by then: the
// first fill holds the front whole, from a file or a pipe alike, since the
// input buffer is larger than it.
LineEnd settleLineEnd(const InputBuffer& input, const SortSettings& settings) {
  LineEnd lineEnd = settings.lineEnd;
  if (settings.lineEndGiven || input.text != TextKind::linuxText) return lineEnd;
  lineEnd.bytes[0] = 10;
  lineEnd.lastIndex = 0;
  return lineEnd;
}

namespace {

// The text is judged once, as soon as the bytes read decide it (the whole
// front at the latest, or what there is when the input `ended`), so that
// nothing after a Ctrl-Z that ends CR LF text is waited for; that text ends
// at its first Ctrl-Z, wherever in the bytes read so far it stands. True
// when it ends there.
bool judgeWhenDecided(InputBuffer& in, const SortSettings& settings, bool ended) {
  if (settings.lineEndGiven || in.text != TextKind::undecided) return false;
  in.text = ended || in.held >= lineEndSample ? judgeText(in.base, in.held, settings.binaryMode)
                                              : judgeFront(in.base, in.held, settings.binaryMode);
  return ctrlZEndsInput(in, settings) && cutAtCtrlZ(in, 0, in.held);
}

}  // namespace

bool fillInput(InputBuffer& in, const SortSettings& settings, FatalSink& sink) {
  if (in.ended) return false;
  for (;;) {
    const std::uint32_t room = in.room();
    if (room == 0) return true;
    const std::uint32_t from = in.held;
    std::uint32_t got = 0;
    const ApiRet rc = sink.os.DosRead(standardInput, in.base + from, room, &got);
    if (rc != noError) fatalMessage(sink, Message::inputReadError, sink.handleCulprit(0, rc));
    if (got > room) got = room;
    // A slow pipe may take long to fill the buffer: each read may show
    // where the sort stands.
    if (got != 0) sink.os.showProgress(ProgressPoint{});
    in.held += got;
    bool ended = got == 0;
    if (ctrlZEndsInput(in, settings) && cutAtCtrlZ(in, from, got)) ended = true;
    if (judgeWhenDecided(in, settings, ended)) ended = true;
    if (ended) {
      in.ended = true;
      return false;
    }
  }
}

// ---- Cutting --------------------------------------------------------------

namespace {

// What the cut does when the bytes held hold no further line end.
enum class Shortfall { roomMade, batchEnds, lastLine };

// The batch being cut has reached the end of the bytes held while bytes
// that earlier batches consumed still take room at the front: the batch's
// bytes move down to the base, its lines with them, and the room is filled.
// So a batch sees exactly the bytes that it would have seen had the rest
// been moved down before it began. False when no room can be made: the
// input has ended, or nothing lies before the batch.
// `overflowed` is set when the fill filled the buffer before the input ended.
bool makeRoom(InputBuffer& in, LineRef* slots, std::uint32_t lines, bool& overflowed,
              const SortSettings& settings, FatalSink& sink) {
  const std::uint32_t front = in.batchStart;
  if (in.ended || front == 0) return false;
  for (std::uint32_t i = 1; i <= lines; ++i) slots[i].text -= front;
  in.held -= front;
  std::memmove(in.base, in.base + front, in.held);
  in.batchStart = 0;
  in.taken -= front;
  if (fillInput(in, settings, sink)) overflowed = true;
  return true;
}

// A line of the input too long for its line end: its number, and the line
// end in force in the words of the option that gives it.
[[noreturn]] void lineTooLong(std::uint64_t lineNumber, const LineEnd& lineEnd, FatalSink& sink) {
  const DecimalText number(lineNumber);
  const bool lf = lineEnd.lastIndex == 0 && lineEnd.bytes[0] == '\n';
  const bool crLf = lineEnd.lastIndex == 1 && lineEnd.bytes[0] == '\r' && lineEnd.bytes[1] == '\n';
  fatalMessage(sink, Message::lineTooLong,
               Culprit{About::longLine, number.view(),
                       lf     ? "LF"
                       : crLf ? "CR LF"
                              : "of /S",
                       noError});
}

// The `unconsumed` bytes held hold no line end: a line too long is fatal;
// before the input's end room is made for more, and after it they are the
// input's last line, without a line end. `lineNumber` counts from the
// input's first line.
Shortfall meetShortfall(InputBuffer& in, LineRef* slots, std::uint32_t lines, bool& overflowed,
                        std::uint32_t unconsumed, std::uint64_t lineNumber,
                        const SortSettings& settings, FatalSink& sink) {
  if (unconsumed >= searchWindow) lineTooLong(lineNumber, settings.lineEnd, sink);
  if (!in.ended) {
    return makeRoom(in, slots, lines, overflowed, settings, sink) ? Shortfall::roomMade
                                                                  : Shortfall::batchEnds;
  }
  return unconsumed == 0 ? Shortfall::batchEnds : Shortfall::lastLine;
}

}  // namespace

Batch splitLines(StreamState& streams, const LineIndex& index, const SortSettings& settings,
                 FatalSink& sink) {
  InputBuffer& in = streams.inputBuffer;
  LineRef* const slots = index.slots;
  const std::uint32_t lineEndLength = settings.lineEnd.length();
  const std::uint32_t lastSlot = index.capacity - 1;
  std::uint32_t n = 0;
  std::uint32_t runBytes = 0;
  bool overflowed = false;
  while (n < lastSlot) {
    const std::uint32_t unconsumed = in.unconsumed();
    const std::uint8_t* const start = in.base + in.taken;
    const std::uint32_t window = unconsumed < searchWindow ? unconsumed : searchWindow;
    const LineEndSearch line = findLineEnd(settings.lineEnd, settings.fixedLength, start, window);
    std::uint32_t length = unconsumed;
    std::uint32_t consumed = unconsumed;
    if (line.found) {
      length = line.length;
      consumed = static_cast<std::uint32_t>(line.next - start);
    } else {
      const Shortfall shortfall = meetShortfall(in, slots, n, overflowed, unconsumed,
                                                streams.linesRead + n + 1, settings, sink);
      if (shortfall == Shortfall::roomMade) continue;
      if (shortfall == Shortfall::batchEnds) break;
      streams.partialLine =
          PartialLine{static_cast<std::uint16_t>(n + 1), static_cast<std::uint16_t>(unconsumed)};
    }
    ++n;
    slots[n] = LineRef{static_cast<std::uint32_t>(start - index.areaBase),
                       static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(n)};
    in.taken += consumed;
    runBytes += length + lineEndLength;
  }
  if (n == lastSlot && in.unconsumed() != 0) overflowed = true;
  const Batch batch{n, runBytes, overflowed};
  streams.linesRead += batch.lines;
  return batch;
}

// ---- Output ---------------------------------------------------------------

namespace {

void writeOrFail(FatalSink& sink, Handle handle, const std::uint8_t* bytes, std::uint32_t count) {
  std::uint32_t written = 0;
  const ApiRet rc = sink.os.DosWrite(handle, bytes, count, &written);
  if (rc != noError || written < count) {
    fatalMessage(sink, Message::writeError, sink.handleCulprit(handle, rc));
  }
}

}  // namespace

void flushOutput(OutputBuffer& out, FatalSink& sink, Handle handle) {
  writeOrFail(sink, handle, out.base, out.held);
  out.held = 0;
  out.fill = out.size;
}

void alignFlushes(OutputBuffer& out, std::uint64_t fileBytes) {
  const auto past = static_cast<std::uint32_t>(fileBytes % out.size);
  if (past != 0 && out.size - past > out.held) out.fill = out.size - past;
}

void appendBytesAcrossFlushes(OutputBuffer& out, FatalSink& sink, const std::uint8_t* text,
                              std::uint32_t length, Handle handle) {
  while (length != 0) {
    if (out.held == out.fill) flushOutput(out, sink, handle);
    // Whole buffers of bytes after an empty buffer go out as they stand, in
    // one write and without the copy, ending where a full buffer would.
    if (out.held == 0 && out.fill == out.size && length >= out.size) {
      const std::uint32_t whole = length / out.size * out.size;
      writeOrFail(sink, handle, text, whole);
      text += whole;
      length -= whole;
      continue;
    }
    const std::uint32_t room = out.fill - out.held;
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
    const DecimalText bytes(streams.partialLine.length);
    const DecimalText record(settings.fixedLength);
    fatalMessage(sink, Message::fixedLengthMismatch,
                 Culprit{About::shortRecord, bytes.view(), record.view(), noError});
  }
}

void checkInputFileSize(const SortSettings& settings, FatalSink& sink) {
  const std::uint32_t record = settings.fixedLength;
  if (record == 0) return;
  const std::optional<std::uint64_t> bytes = inputFileBytesLeft(sink);
  if (bytes && *bytes % record != 0) {
    const DecimalText size(*bytes);
    const DecimalText length(record);
    fatalMessage(sink, Message::fixedLengthMismatch,
                 Culprit{About::records, size.view(), length.view(), noError});
  }
}

std::optional<std::uint64_t> inputFileBytesLeft(FatalSink& sink) {
  std::uint32_t type = 0;
  ApiRet rc = sink.os.DosQueryHType(standardInput, &type);
  if (rc != noError) fatalMessage(sink, Message::handleTypeFailed, sink.handleCulprit(0, rc));
  if ((type & 0xFF) != handleTypeFile) return std::nullopt;
  std::uint64_t fileSize = 0;
  std::uint64_t offset = 0;
  rc = sink.os.DosQueryFileInfo(standardInput, &fileSize);
  if (rc == noError) rc = sink.os.DosQueryFilePtr(standardInput, &offset);
  if (rc != noError) fatalMessage(sink, Message::fileInfoFailed, sink.handleCulprit(0, rc));
  return fileSize > offset ? fileSize - offset : 0;
}

}  // namespace mirvo
