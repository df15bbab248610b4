// Temporary file names and the writing of runs.
#include "merge/run_file.h"

#include <cstring>

#include "merge/merge_pass.h"
#include "platform/fatal_sink.h"
#include "shared/decimal.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

// Makes the two temporary path names and writes sorted batches as runs, each a 4-byte length
// header followed by the lines with their line ends. The paths live in the start-up record, where
// openTempOutput finds the output path, so the names have to be made before the first run is
// written. The merge state carries the open handle and the run count from one writeRun to the
// next.
constexpr std::size_t templateSize = 13;  // 12 characters and the NUL
constexpr char pathSeparator = '/';

// Copies the TMP directory to the start of both paths.
void copyTmpPrefix(const TempPaths& paths, std::size_t limit, FatalSink& sink) {
  const char* value = nullptr;
  if (sink.os.DosScanEnv("TMP", &value) != noError || value == nullptr) return;
  const std::size_t length = std::strlen(value);
  // A value too long for the buffer is copied without its NUL, so that the
  // search for the prefix's end finds none and drops it.
  const std::size_t copy = length + 1 < limit ? length + 1 : limit;
  std::memcpy(paths.input, value, copy);
  std::memcpy(paths.output, value, copy);
}

// Whether the batch's lines, in their sorted order, stand back to back in
// the input buffer, each with the line end that cut it: input that was in
// order, whose run is the bytes as they stand.
bool standsAsItsRun(const LineIndex& index, std::uint32_t lines, std::uint32_t lineEndLength) {
  const LineRef* const slots = index.slots;
  for (std::uint32_t i = 2; i <= lines; ++i) {
    if (slots[i].text != slots[i - 1].text + slots[i - 1].length + lineEndLength) return false;
  }
  return true;
}

}  // namespace

void makeTempNames(const TempPaths& paths, const SystemValues& values, FatalSink& sink) {
  std::uint32_t processId = 0;
  if (sink.os.DosGetInfoBlocks(&processId) != noError)
    fatalMessage(sink, Message::infoBlocksFailed);
  char inputName[templateSize] = "MV00000I.TMP";
  char outputName[templateSize] = "MV00000O.TMP";
  const std::uint32_t id = processId & 0xFFFF;
  placeDecimal(id, inputName + 6);
  placeDecimal(id, outputName + 6);

  copyTmpPrefix(paths, values.maximumPathLength(), sink);

  const std::size_t searched = values.maximumPathLength() - templateSize;
  const void* end = std::memchr(paths.input, 0, searched);
  std::size_t place =
      end == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(end) - paths.input);
  if (place != 0 && paths.input[place - 1] != pathSeparator) {
    paths.input[place] = pathSeparator;
    paths.output[place] = pathSeparator;
    ++place;
  }
  std::memcpy(paths.input + place, inputName, templateSize);
  std::memcpy(paths.output + place, outputName, templateSize);
}

void openTempOutput(TempFiles& files, const TempPaths& paths, FatalSink& sink) {
  if (files.output != 0) return;
  const ApiRet rc = sink.os.DosOpen(paths.output, OpenUse::tempWrite, &files.output);
  if (rc != noError) {
    fatalMessage(sink, Message::cannotOpenTempWrite, Culprit{About::file, paths.output, {}, rc});
  }
  sink.nameHandle(files.output, paths.output);
}

void appendRunHeader(OutputBuffer& out, FatalSink& sink, Handle handle, std::uint32_t runLength) {
  const RunHeader header = encodeRunHeader(runLength);
  appendBytes(out, sink, header.data(), runHeaderSize, handle);
}

void writeRun(MergeState& m, const MergeWorkspace& space, const SortSettings& settings,
              FatalSink& sink, const Batch& batch) {
  openTempOutput(m.files, space.temp, sink);
  const Handle handle = m.files.output;
  ++m.runsOut.count;
  // Each run ends with a flush, so the file's writes keep to multiples of
  // the buffer's size only if the run's first write makes up for it.
  alignFlushes(space.output, m.runsOut.fileBytes);
  m.runsOut.fileBytes += runHeaderSize + std::uint64_t{batch.bytes};
  appendRunHeader(space.output, sink, handle, batch.bytes);
  const LineIndex index = space.area.lineIndex();
  const std::uint32_t lineEndLength = settings.lineEnd.length();
  std::uint32_t offset = 0;
  const std::uint16_t partial = space.partialLine.sequence;
  if (partial == 0 && standsAsItsRun(index, batch.lines, lineEndLength)) {
    appendBytes(space.output, sink, index.text(index.slots[1]), batch.bytes, handle);
    flushOutput(space.output, sink, handle);
    return;
  }
  if (partial == 0 && settings.fixedLength == 0) {
    // Each line was cut by the line end that follows it, so the two go in
    // one copy.
    for (std::uint32_t i = 1; i <= batch.lines; ++i) {
      const LineRef& line = index.slots[i];
      appendBytes(space.output, sink, index.text(line), line.length + lineEndLength, handle);
    }
    flushOutput(space.output, sink, handle);
    return;
  }
  for (std::uint32_t i = 1; i <= batch.lines; ++i) {
    const LineRef& line = index.slots[i];
    if (partial != 0 && line.sequence == partial)
      m.runsOut.partial = RunPlace{m.runsOut.count - 1, offset};
    appendLine(space.output, sink, index, line, handle);
    appendLineEnd(space.output, sink, settings.lineEnd, handle);
    offset += line.length + lineEndLength;
  }
  flushOutput(space.output, sink, handle);
}

}  // namespace mirvo
