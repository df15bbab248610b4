// Temporary file names and the writing of runs.
#include "merge/run_file.h"

#include <cstring>

#include "driver/context.h"
#include "platform/fatal_sink.h"
#include "shared/decimal.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

constexpr std::size_t templateSize = 13;  // 12 characters and the NUL
constexpr char pathSeparator = '/';

// Copies the TMP directory to the start of both paths.
void copyTmpPrefix(Context& ctx) {
  const Startup& s = ctx.startup;
  const char* value = nullptr;
  if (ctx.sink.os.DosScanEnv("TMP", &value) != noError || value == nullptr) return;
  const std::size_t limit = s.systemValues.maximumPathLength();
  const std::size_t length = std::strlen(value);
  // A value too long for the buffer is copied without its NUL, so that the
  // search for the prefix's end finds none and drops it.
  const std::size_t copy = length + 1 < limit ? length + 1 : limit;
  std::memcpy(s.tempInputPath, value, copy);
  std::memcpy(s.tempOutputPath, value, copy);
}

}  // namespace

void makeTempNames(Context& ctx) {
  const Startup& s = ctx.startup;
  std::uint32_t processId = 0;
  if (ctx.sink.os.DosGetInfoBlocks(&processId) != noError)
    fatalMessage(ctx.sink, Message::infoBlocksFailed);
  char inputName[templateSize] = "MV00000I.TMP";
  char outputName[templateSize] = "MV00000O.TMP";
  const std::uint32_t id = processId & 0xFFFF;
  placeDecimal(id, inputName + 6);
  placeDecimal(id, outputName + 6);

  copyTmpPrefix(ctx);

  const std::size_t searched = s.systemValues.maximumPathLength() - templateSize;
  const void* end = std::memchr(s.tempInputPath, 0, searched);
  std::size_t place =
      end == nullptr ? 0
                     : static_cast<std::size_t>(static_cast<const char*>(end) - s.tempInputPath);
  if (place != 0 && s.tempInputPath[place - 1] != pathSeparator) {
    s.tempInputPath[place] = pathSeparator;
    s.tempOutputPath[place] = pathSeparator;
    ++place;
  }
  std::memcpy(s.tempInputPath + place, inputName, templateSize);
  std::memcpy(s.tempOutputPath + place, outputName, templateSize);
}

void openTempOutput(Context& ctx) {
  MergeState& m = ctx.merge;
  if (m.tempOutputHandle == 0 && ctx.sink.os.DosOpen(ctx.startup.tempOutputPath, OpenUse::tempWrite,
                                                     &m.tempOutputHandle) != noError) {
    fatalMessage(ctx.sink, Message::cannotOpenTempWrite);
  }
}

void appendRunHeader(Context& ctx, Handle handle, std::uint32_t runLength) {
  const RunHeader header = encodeRunHeader(runLength);
  appendBytes(ctx.streams.outputBuffer, ctx.sink, header.data(), runHeaderSize, handle);
}

void writeRun(Context& ctx, const Batch& batch) {
  MergeState& m = ctx.merge;
  openTempOutput(ctx);
  const Handle handle = m.tempOutputHandle;
  ++m.runsWritten;
  appendRunHeader(ctx, handle, batch.bytes);
  const LineRef* index = ctx.area.index();
  const std::uint32_t lineEndLength = ctx.settings.lineEnd.length();
  std::uint32_t offset = 0;
  const std::uint16_t partial = ctx.streams.partialLine.sequence;
  for (std::uint32_t i = 1; i <= batch.lines; ++i) {
    if (partial != 0 && index[i].sequence == partial) {
      m.partialOut = RunPlace{m.runsWritten - 1, offset};
    }
    appendLine(ctx.streams.outputBuffer, ctx.sink, ctx.area.lineIndex(), index[i], handle);
    appendLineEnd(ctx.streams.outputBuffer, ctx.sink, ctx.settings.lineEnd, handle);
    offset += index[i].length + lineEndLength;
  }
  flushOutput(ctx.streams.outputBuffer, ctx.sink, handle);
}

}  // namespace mirvo
