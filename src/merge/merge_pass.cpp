// Merge passes: pass start, run buffers, groups and the merge of a group.
#include "merge/merge_pass.h"

#include <array>
#include <utility>

#include "driver/context.h"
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
// Cuts run k's next line into head slot k, or marks the run as used up.
void nextRunLine(Context& ctx, std::uint32_t k);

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
  ctx.outputToTemp = 0;
  setUpRunBuffers(ctx);
  ctx.merge.runsLeft = ctx.merge.runsWritten;
  if (ctx.merge.runsLeft > ctx.merge.fanIn) {
    openTempOutput(ctx);
    ctx.outputToTemp = 1;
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
    if (ctx.outputToTemp != 0 && k != 0 && length > maxRunBytes - ctx.merge.groupBytes) {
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

// (Tangled until the partial last line becomes a type of its own.)
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void nextRunLine(Context& ctx, std::uint32_t k) {
  StreamBuffer& run = ctx.merge.runBuffers[k];
  LineRef& head = ctx.area.index()[k];
  const std::uint32_t lineEndLength = ctx.settings.lineEnd.length();
  const bool partial = ctx.merge.partialIn.run == ctx.merge.groupFirstRun + k &&
                       ctx.merge.partialIn.offset == offsetInRun(run);
  for (;;) {
    if (run.room == 0) {
      if (run.endOfData != 0) {
        run.hasLine = 0;
        return;
      }
    } else if (partial) {
      // The input's line without a line end is cut by its known length.
      const std::uint32_t taken = ctx.streams.partialLength + lineEndLength;
      if (run.room >= taken) {
        head = LineRef{static_cast<std::uint32_t>(run.cursor - ctx.area.areaBase),
                       ctx.streams.partialLength, static_cast<std::uint16_t>(k)};
        ctx.merge.partialHead = k;
        run.room -= taken;
        run.cursor += taken;
        return;
      }
      if (run.endOfData != 0) fatalMessage(ctx.sink, Message::tempInvalid);
    } else {
      const std::uint32_t window = run.room < searchWindow ? run.room : searchWindow;
      const LineEndSearch line =
          findLineEnd(ctx.settings.lineEnd, ctx.settings.fixedLength, run.cursor, window);
      if (line.found) {
        head = LineRef{static_cast<std::uint32_t>(run.cursor - ctx.area.areaBase),
                       static_cast<std::uint16_t>(line.length), static_cast<std::uint16_t>(k)};
        if (ctx.merge.partialHead == k) ctx.merge.partialHead = RunPlace::none;
        const auto consumed = static_cast<std::uint32_t>(line.next - run.cursor);
        run.room -= consumed;
        run.cursor += consumed;
        return;
      }
      if (run.endOfData != 0 || window == searchWindow)
        fatalMessage(ctx.sink, Message::tempInvalid);
    }
    compactBuffer(run);
    refillRunBuffer(ctx, k);
  }
}

}  // namespace

void mergeGroup(Context& ctx) {
  const std::uint64_t groupStart = ctx.merge.nextRunOffset;
  startGroup(ctx);
  ++ctx.merge.runsWritten;
  Handle handle = standardOutput;
  if (ctx.outputToTemp != 0) {
    handle = ctx.merge.tempOutputHandle;
    appendRunHeader(ctx, handle, ctx.merge.groupBytes);
  }
  ctx.merge.outputRunOffset = 0;
  const LineRef* heads = ctx.area.index();
  const std::uint32_t lineEndLength = ctx.settings.lineEnd.length();
  const std::uint32_t k = ctx.merge.groupRuns;
  // A run whose lines are all taken comes after every run that has one.
  const auto first = [&](std::uint32_t a, std::uint32_t b) {
    if (ctx.merge.runBuffers[a].hasLine == 0) return false;
    if (ctx.merge.runBuffers[b].hasLine == 0) return true;
    return ctx.order.before(heads[a], heads[b]);
  };
  // A tournament over the heads: node t holds the loser of the match
  // between its two subtrees, so the next head is found with about log2(k)
  // comparisons instead of k - 1. No two heads compare equal, so the order
  // is the one a scan of the heads would give.
  std::array<std::uint32_t, std::size_t{2} * maxFanIn> winners;
  std::array<std::uint32_t, maxFanIn> losers;
  for (std::uint32_t leaf = 0; leaf < k; ++leaf) winners[k + leaf] = leaf;
  for (std::uint32_t t = k - 1; t >= 1; --t) {
    const std::uint32_t a = winners[std::size_t{2} * t];
    const std::uint32_t b = winners[std::size_t{2} * t + 1];
    const bool aWins = first(a, b);
    winners[t] = aWins ? a : b;
    losers[t] = aWins ? b : a;
  }
  std::uint32_t best = k == 1 ? 0 : winners[1];
  while (ctx.merge.runBuffers[best].hasLine != 0) {
    if (best == ctx.merge.partialHead && ctx.outputToTemp != 0) {
      ctx.merge.partialOut = RunPlace{ctx.merge.runsWritten - 1, ctx.merge.outputRunOffset};
    }
    appendLine(ctx, heads[best], handle);
    appendLineEnd(ctx, handle);
    ctx.merge.outputRunOffset += heads[best].length + lineEndLength;
    nextRunLine(ctx, best);
    std::uint32_t winner = best;
    for (std::uint32_t t = (best + k) / 2; t >= 1; t /= 2) {
      if (first(losers[t], winner)) std::swap(losers[t], winner);
    }
    best = winner;
  }
  // The group's runs have been read whole and are not read again.
  ctx.sink.os.releaseReadBytes(ctx.merge.tempInputHandle, groupStart,
                               ctx.merge.nextRunOffset - groupStart);
  if (ctx.merge.runsLeft == 0) flushOutput(ctx, handle);
}

}  // namespace mirvo
