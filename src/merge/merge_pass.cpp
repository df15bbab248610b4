// Merge passes: pass start, run buffers, groups and the merge of a group.
#include "merge/merge_pass.h"

#include "driver/context.h"
#include "merge/loser_tree.h"
#include "merge/run_file.h"
#include "platform/fatal_sink.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

constexpr std::uint32_t maxRunBytes = 0xFFFFFFFFu;

std::uint32_t offsetInRun(const StreamBuffer& run) {
  return run.runLength - run.runRemaining - run.room;
}

// Reads `count` bytes at `offset` of the temporary input file, positioning
// and reading in one call where the system allows.
void readTemp(Context& ctx, std::uint64_t offset, void* target, std::uint32_t count) {
  std::uint32_t got = 0;
  const ApiRet rc = ctx.sink.os.readAt(ctx.merge.tempInputHandle, offset, target, count, &got);
  if (rc == errorPositioning) fatalMessage(ctx.sink, Message::tempSeekError);
  if (rc != noError || got < count) fatalMessage(ctx.sink, Message::tempReadError);
}

// Reads more of run k into its buffer; the buffer is then taken from.
void refillRunBuffer(Context& ctx, std::uint32_t k);
// Cuts run k's next line into head slot k, or marks the run as used up;
// true when that moved the buffer's bytes, so that the line before may be
// gone.
bool nextRunLine(Context& ctx, std::uint32_t k);

}  // namespace

void startMergePass(Context& ctx) {
  const Startup& s = ctx.startup;
  ctx.sink.os.DosForceDelete(s.tempInputPath);
  if (ctx.sink.os.DosMove(s.tempOutputPath, s.tempInputPath) != noError) {
    fatalMessage(ctx.sink, Message::cannotRenameTemp);
  }
  if (ctx.merge.tempInputHandle == 0 &&
      ctx.sink.os.DosOpen(s.tempInputPath, OpenUse::tempRead, &ctx.merge.tempInputHandle) !=
          noError) {
    fatalMessage(ctx.sink, Message::cannotOpenTempRead);
  }
  ctx.sink.os.adviseReadOnce(ctx.merge.tempInputHandle);
  ctx.merge.writesRuns = false;
  setUpRunBuffers(ctx);
  ctx.merge.runsLeft = ctx.merge.runsWritten;
  if (ctx.merge.runsLeft > ctx.merge.fanIn) {
    openTempOutput(ctx);
    ctx.merge.writesRuns = true;
  }
  ctx.merge.runsWritten = 0;
  ctx.merge.nextRunOffset = 0;
  ctx.merge.runsTaken = 0;
  ctx.merge.partialIn = ctx.merge.partialOut;
  ctx.merge.partialOut = RunPlace{};
}

void setUpRunBuffers(Context& ctx) {
  const WorkArea& a = ctx.area;
  const std::uint64_t behindIndex = static_cast<std::uint64_t>(a.areaEnd - a.indexStart);
  const std::uint64_t slotBytes = std::uint64_t{8} * maxFanIn;
  if (behindIndex < slotBytes) fatalMessage(ctx.sink, Message::internalMemoryError);
  std::uint64_t fanIn = (behindIndex - slotBytes) / leastRunBuffer;
  if (fanIn > maxFanIn) fanIn = maxFanIn;
  if (fanIn > ctx.merge.runsWritten) fanIn = ctx.merge.runsWritten;
  if (fanIn == 0 || (fanIn == 1 && ctx.merge.runsWritten >= 2)) {
    fatalMessage(ctx.sink, Message::internalMemoryError);
  }
  ctx.merge.fanIn = static_cast<std::uint32_t>(fanIn);
  const std::uint64_t bufferSize = (behindIndex - 8 * fanIn) / fanIn;
  std::uint8_t* start = a.indexStart + 8 * fanIn;
  for (std::uint32_t k = 0; k < ctx.merge.fanIn; ++k) {
    initStreamBuffer(ctx.merge.runBuffers[k], start + k * bufferSize,
                     static_cast<std::uint32_t>(bufferSize));
  }
}

void startGroup(Context& ctx) {
  std::uint32_t groupRuns =
      ctx.merge.runsLeft < ctx.merge.fanIn ? ctx.merge.runsLeft : ctx.merge.fanIn;
  ctx.merge.groupBytes = 0;
  ctx.merge.partialHead = RunPlace::none;
  ctx.merge.groupFirstRun = ctx.merge.runsTaken;
  for (std::uint32_t k = 0; k < groupRuns; ++k) {
    StreamBuffer& run = ctx.merge.runBuffers[k];
    RunHeader header;
    readTemp(ctx, ctx.merge.nextRunOffset, header.data(), runHeaderSize);
    const std::uint32_t length = decodeRunHeader(header.data());
    // A merged run's 4-byte length must not wrap: the group ends before the
    // run that would overflow it, and that run begins the next group.
    if (ctx.merge.writesRuns && k != 0 && length > maxRunBytes - ctx.merge.groupBytes) {
      groupRuns = k;
      break;
    }
    run.runLength = length;
    ctx.merge.nextRunOffset += runHeaderSize;
    run.position = ctx.merge.nextRunOffset;
    run.runRemaining = length;
    ctx.merge.nextRunOffset += length;
    ctx.merge.groupBytes += length;
    run.cursor = run.base;
    run.room = run.size;
    run.held = 0;
    run.hasLine = 1;
    run.endOfData = 0;
    refillRunBuffer(ctx, k);
    nextRunLine(ctx, k);
  }
  ctx.merge.groupRuns = groupRuns;
  ctx.merge.runsLeft -= groupRuns;
  ctx.merge.runsTaken += groupRuns;
}

namespace {

void refillRunBuffer(Context& ctx, std::uint32_t k) {
  StreamBuffer& run = ctx.merge.runBuffers[k];
  if (run.endOfData == 0 && run.room != 0) {
    if (run.runRemaining == 0) {
      run.endOfData = 1;
    } else {
      const std::uint32_t count = run.room < run.runRemaining ? run.room : run.runRemaining;
      readTemp(ctx, run.position, run.cursor, count);
      run.position += count;
      run.held += count;
      run.cursor += count;
      run.room -= count;
      run.runRemaining -= count;
      if (run.runRemaining == 0) run.endOfData = 1;
    }
  }
  run.cursor = run.base;
  run.room = run.held;
}

// True when run k's next line is the input's last line without a line end.
bool partialLineNext(const Context& ctx, std::uint32_t k) {
  return ctx.merge.partialIn.run == ctx.merge.groupFirstRun + k &&
         ctx.merge.partialIn.offset == offsetInRun(ctx.merge.runBuffers[k]);
}

// Makes the `length` bytes at run k's cursor its head and takes them with
// what ends them, `taken` bytes in all.
void takeHead(Context& ctx, std::uint32_t k, std::uint32_t length, std::uint32_t taken) {
  StreamBuffer& run = ctx.merge.runBuffers[k];
  ctx.area.index()[k] = LineRef{static_cast<std::uint32_t>(run.cursor - ctx.area.areaBase),
                                static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(k)};
  run.room -= taken;
  run.cursor += taken;
}

// Cuts run k's next line from the bytes in its buffer into head slot k.
// False when they hold no whole line, so that the buffer must be refilled
// first; a line that can never be whole is fatal.
bool cutBufferedLine(Context& ctx, std::uint32_t k) {
  const StreamBuffer& run = ctx.merge.runBuffers[k];
  if (run.room == 0) return false;
  if (partialLineNext(ctx, k)) {
    // The input's line without a line end is cut by its known length.
    const std::uint32_t taken = ctx.streams.partialLine.length + ctx.settings.lineEnd.length();
    if (run.room < taken) {
      if (run.endOfData != 0) fatalMessage(ctx.sink, Message::tempInvalid);
      return false;
    }
    takeHead(ctx, k, ctx.streams.partialLine.length, taken);
    ctx.merge.partialHead = k;
    return true;
  }
  const std::uint32_t window = run.room < searchWindow ? run.room : searchWindow;
  const LineEndSearch line =
      findLineEnd(ctx.settings.lineEnd, ctx.settings.fixedLength, run.cursor, window);
  if (!line.found) {
    if (run.endOfData != 0 || window == searchWindow) fatalMessage(ctx.sink, Message::tempInvalid);
    return false;
  }
  if (ctx.merge.partialHead == k) ctx.merge.partialHead = RunPlace::none;
  takeHead(ctx, k, line.length, static_cast<std::uint32_t>(line.next - run.cursor));
  return true;
}

bool nextRunLine(Context& ctx, std::uint32_t k) {
  StreamBuffer& run = ctx.merge.runBuffers[k];
  bool moved = false;
  while (!cutBufferedLine(ctx, k)) {
    if (run.room == 0 && run.endOfData != 0) {
      run.hasLine = 0;
      break;
    }
    compactBuffer(run);
    refillRunBuffer(ctx, k);
    moved = true;
  }
  return moved;
}

// A run that has won this often in a row is taken in blocks.
constexpr std::uint32_t blockAfterWins = 3;

// The merge of one group's heads into one stream of lines.
class GroupMerge {
 public:
  GroupMerge(Context& ctx, Handle handle)
      : ctx_(ctx), heads_(ctx.area.index()), tree_(ctx.order, heads_), handle_(handle) {}

  void run() {
    tree_.start(ctx_.merge.groupRuns,
                [this](std::uint32_t k) { return ctx_.merge.runBuffers[k].hasLine != 0; });
    std::uint32_t last = LoserTree<LineOrder>::none;
    std::uint32_t wins = 0;
    while (!tree_.done()) {
      const std::uint32_t k = tree_.winner();
      wins = k == last ? wins + 1 : 1;
      last = k;
      if (wins >= blockAfterWins && ctx_.merge.partialIn.run != ctx_.merge.groupFirstRun + k) {
        writeBlock(k);
      } else {
        writeHead(k);
      }
    }
    ctx_.merge.comparisons += comparisons_ + tree_.comparisons();
  }

 private:
  // Writes run k's head, cuts its next line, and lets that play.
  void writeHead(std::uint32_t k) {
    const LineRef line = heads_[k];
    if (k == ctx_.merge.partialHead && ctx_.merge.writesRuns) {
      ctx_.merge.partialOut = RunPlace{ctx_.merge.runsWritten - 1, ctx_.merge.outputRunOffset};
    }
    appendLine(ctx_.streams.outputBuffer, ctx_.sink, ctx_.area.lineIndex(), line, handle_);
    appendLineEnd(ctx_.streams.outputBuffer, ctx_.sink, ctx_.settings.lineEnd, handle_);
    ctx_.merge.outputRunOffset += line.length + ctx_.settings.lineEnd.length();
    const bool moved = nextRunLine(ctx_, k);
    if (ctx_.merge.runBuffers[k].hasLine == 0) {
      tree_.finish();
      return;
    }
    if (moved) {
      // The line just written may be gone from the buffer.
      tree_.advanceUnknown();
      return;
    }
    ++comparisons_;
    const KeyComparison c = ctx_.order.compareKeysFromAgreement(heads_[k], line, 0);
    if (c.order < 0) {
      tree_.advanceUnknown();
    } else {
      tree_.advance(c.agreement);
    }
  }

  // Writes run k's head and every line after it that still comes before
  // the runner-up's head, one comparison a line, as blocks of the bytes
  // they stand in (lines and line ends as the run holds them), until a line
  // does not or the buffer needs a refill; then the next head plays.
  void writeBlock(std::uint32_t k) {
    const std::uint32_t rival = tree_.runnerUp();
    const StreamBuffer& run = ctx_.merge.runBuffers[k];
    const std::uint8_t* const start = ctx_.area.areaBase + heads_[k].text;
    for (;;) {
      const std::uint8_t* const end = run.cursor;
      if (!cutBufferedLine(ctx_, k)) {
        writeBytes(start, end);
        nextRunLine(ctx_, k);
        break;
      }
      if (rival == LoserTree<LineOrder>::none) continue;
      ++comparisons_;
      if (!ctx_.order.before(heads_[k], heads_[rival])) {
        writeBytes(start, end);
        break;
      }
    }
    if (run.hasLine == 0) {
      tree_.finish();
    } else {
      tree_.advanceUnknown();
    }
  }

  void writeBytes(const std::uint8_t* start, const std::uint8_t* end) {
    const auto length = static_cast<std::uint32_t>(end - start);
    appendBytes(ctx_.streams.outputBuffer, ctx_.sink, start, length, handle_);
    ctx_.merge.outputRunOffset += length;
  }

  Context& ctx_;
  const LineRef* heads_;
  LoserTree<LineOrder> tree_;
  Handle handle_;
  std::uint64_t comparisons_ = 0;  // besides the tree's
};

// Where a group's lines go: a new run of the temporary output file, after
// its header, or standard output.
Handle startGroupOutput(Context& ctx) {
  ++ctx.merge.runsWritten;
  ctx.merge.outputRunOffset = 0;
  if (!ctx.merge.writesRuns) return standardOutput;
  appendRunHeader(ctx, ctx.merge.tempOutputHandle, ctx.merge.groupBytes);
  return ctx.merge.tempOutputHandle;
}

}  // namespace

void mergeGroup(Context& ctx) {
  const std::uint64_t groupStart = ctx.merge.nextRunOffset;
  startGroup(ctx);
  const Handle handle = startGroupOutput(ctx);
  GroupMerge(ctx, handle).run();
  // The group's runs have been read whole and are not read again.
  ctx.sink.os.releaseReadBytes(ctx.merge.tempInputHandle, groupStart,
                               ctx.merge.nextRunOffset - groupStart);
  if (ctx.merge.runsLeft == 0) flushOutput(ctx.streams.outputBuffer, ctx.sink, handle);
}

}  // namespace mirvo
