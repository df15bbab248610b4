// Merge passes: the groups and the merge of a group; merge_start.cpp starts
// each pass.
#include "merge/merge_pass.h"

#include <cstring>

#include "merge/loser_tree.h"
#include "merge/run_file.h"
#include "merge/run_rest.h"
#include "ordering/head_weights.h"
#include "platform/fatal_sink.h"
#include "streams/line_stream.h"

namespace mirvo {

namespace {

// A merge pass at work: its own state and what it works with.
// What the hot loops use of the workspace is held here directly.
struct Pass {
  Pass(MergeState& state, const MergeWorkspace& workspace, const SortSettings& sortSettings,
       FatalSink& fatalSink)
      : merge(state),
        space(workspace),
        settings(sortSettings),
        sink(fatalSink),
        output(workspace.output),
        index(workspace.area.lineIndex()) {}

  MergeState& merge;
  const MergeWorkspace& space;
  const SortSettings& settings;
  FatalSink& sink;
  OutputBuffer& output;
  const LineIndex index;  // the heads are its slots 0 to k - 1
};

constexpr std::uint32_t maxRunBytes = 0xFFFFFFFFu;

std::uint32_t offsetInRun(const RunBuffer& run) {
  return run.runLength - run.runRemaining - run.unconsumed();
}

// Moves the bytes not yet cut to the buffer's base, so that more of the run
// fits behind them.
void compactRunBuffer(RunBuffer& run) {
  const std::uint32_t rest = run.unconsumed();
  if (rest != 0 && run.taken != 0) std::memmove(run.base, run.next(), rest);
  run.held = rest;
  run.taken = 0;
}

// Reads `count` bytes at `offset` of the temporary input file, positioning
// and reading in one call where the system allows.
void readTemp(Pass& pass, std::uint64_t offset, void* target, std::uint32_t count) {
  std::uint32_t got = 0;
  const Handle handle = pass.merge.files.input;
  const ApiRet rc = pass.sink.os.readAt(handle, offset, target, count, &got);
  if (rc == errorPositioning) {
    fatalMessage(pass.sink, Message::tempSeekError, pass.sink.handleCulprit(handle, rc));
  }
  if (rc != noError || got < count) {
    fatalMessage(pass.sink, Message::tempReadError, pass.sink.handleCulprit(handle, rc));
  }
}

// Reads more of run k into its buffer; the buffer is then taken from.
void refillRunBuffer(Pass& pass, std::uint32_t k);
// Cuts run k's next line into head slot k, or marks the run as used up;
// true when that moved the buffer's bytes, so that the line before may be
// gone.
bool nextRunLine(Pass& pass, std::uint32_t k);

}  // namespace

void startGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink) {
  Pass pass(merge, space, settings, sink);
  std::uint32_t groupRuns = pass.merge.pass.runsLeft < pass.merge.pass.fanIn
                                ? pass.merge.pass.runsLeft
                                : pass.merge.pass.fanIn;
  pass.merge.group.bytes = 0;
  pass.merge.group.partialHead = RunPlace::none;
  pass.merge.group.firstRun = pass.merge.pass.runsTaken;
  for (std::uint32_t k = 0; k < groupRuns; ++k) {
    RunBuffer& run = pass.merge.pass.runBuffers[k];
    RunHeader header;
    readTemp(pass, pass.merge.pass.nextRunOffset, header.data(), runHeaderSize);
    const std::uint32_t length = decodeRunHeader(header.data());
    // A merged run's 4-byte length must not wrap: the group ends before the
    // run that would overflow it, and that run begins the next group.
    if (pass.merge.pass.writesRuns && k != 0 && length > maxRunBytes - pass.merge.group.bytes) {
      groupRuns = k;
      break;
    }
    run.runLength = length;
    pass.merge.pass.nextRunOffset += runHeaderSize;
    run.position = pass.merge.pass.nextRunOffset;
    run.runRemaining = length;
    pass.merge.pass.nextRunOffset += length;
    pass.merge.group.bytes += length;
    run.held = 0;
    run.taken = 0;
    run.hasLine = true;
    run.endOfData = false;
    run.endLooked = false;
    refillRunBuffer(pass, k);
    nextRunLine(pass, k);
  }
  pass.merge.group.runs = groupRuns;
  pass.merge.pass.runsLeft -= groupRuns;
  pass.merge.pass.runsTaken += groupRuns;
}

namespace {

void refillRunBuffer(Pass& pass, std::uint32_t k) {
  RunBuffer& run = pass.merge.pass.runBuffers[k];
  const std::uint32_t room = run.size - run.held;
  if (run.endOfData || room == 0) return;
  if (run.runRemaining == 0) {
    run.endOfData = true;
    return;
  }
  const std::uint32_t count = room < run.runRemaining ? room : run.runRemaining;
  readTemp(pass, run.position, run.base + run.held, count);
  run.position += count;
  run.held += count;
  run.runRemaining -= count;
  if (run.runRemaining == 0) run.endOfData = true;
  pass.merge.pass.progress.passBytes += count;
  pass.sink.os.showProgress(pass.merge.pass.progress);
}

// True when run k's next line is the input's last line without a line end.
bool partialLineNext(const Pass& pass, std::uint32_t k) {
  return pass.merge.pass.partialIn.run == pass.merge.group.firstRun + k &&
         pass.merge.pass.partialIn.offset == offsetInRun(pass.merge.pass.runBuffers[k]);
}

// Makes the `length` bytes at run k's cursor its head and takes them with
// what ends them, `taken` bytes in all.
void takeHead(Pass& pass, std::uint32_t k, std::uint32_t length, std::uint32_t taken) {
  RunBuffer& run = pass.merge.pass.runBuffers[k];
  pass.index.slots[k] = LineRef{static_cast<std::uint32_t>(run.next() - pass.index.areaBase),
                                static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(k)};
  run.taken += taken;
}

[[noreturn]] void invalidRun(Pass& pass) {
  fatalMessage(pass.sink, Message::tempInvalid,
               pass.sink.handleCulprit(pass.merge.files.input, noError));
}

// Cuts run k's next line from the bytes in its buffer into head slot k.
// False when they hold no whole line, so that the buffer must be refilled
// first; a line that can never be whole is fatal.
bool cutBufferedLine(Pass& pass, std::uint32_t k) {
  const RunBuffer& run = pass.merge.pass.runBuffers[k];
  const std::uint32_t unconsumed = run.unconsumed();
  if (unconsumed == 0) return false;
  if (partialLineNext(pass, k)) {
    // The input's line without a line end is cut by its known length.
    const std::uint32_t taken = pass.space.partialLine.length + pass.settings.lineEnd.length();
    if (unconsumed < taken) {
      if (run.endOfData) invalidRun(pass);
      return false;
    }
    takeHead(pass, k, pass.space.partialLine.length, taken);
    pass.merge.group.partialHead = k;
    return true;
  }
  const std::uint32_t window = unconsumed < searchWindow ? unconsumed : searchWindow;
  const LineEndSearch line =
      findLineEnd(pass.settings.lineEnd, pass.settings.fixedLength, run.next(), window);
  if (!line.found) {
    if (run.endOfData || window == searchWindow) invalidRun(pass);
    return false;
  }
  if (pass.merge.group.partialHead == k) pass.merge.group.partialHead = RunPlace::none;
  takeHead(pass, k, line.length, static_cast<std::uint32_t>(line.next - run.next()));
  return true;
}

bool nextRunLine(Pass& pass, std::uint32_t k) {
  RunBuffer& run = pass.merge.pass.runBuffers[k];
  bool moved = false;
  while (!cutBufferedLine(pass, k)) {
    if (run.unconsumed() == 0 && run.endOfData) {
      run.hasLine = false;
      break;
    }
    compactRunBuffer(run);
    refillRunBuffer(pass, k);
    moved = true;
  }
  return moved;
}

// A run that has won this often in a row is taken in blocks: rarely by
// chance, even of two runs, where a block that ends at once costs a match.
constexpr std::uint32_t blockAfterWins = 8;

// The merge of one group's heads into one stream of lines.
class GroupMerge {
 public:
  GroupMerge(Pass& pass, Handle handle)
      : pass_(pass),
        heads_(pass.index.slots),
        order_(pass.space.order),
        tree_(order_, heads_),
        handle_(handle),
        endsFoundFromEnd_(lastLineFoundFromEnd(pass.settings.lineEnd, pass.settings.fixedLength)) {}

  void run() {
    for (std::uint32_t k = 0; k < pass_.merge.group.runs; ++k) {
      if (pass_.merge.pass.runBuffers[k].hasLine) order_.load(heads_[k]);
    }
    tree_.start(pass_.merge.group.runs,
                [this](std::uint32_t k) { return pass_.merge.pass.runBuffers[k].hasLine; });
    std::uint32_t last = LoserTree<HeadWeights>::none;
    std::uint32_t wins = 0;
    while (!tree_.done()) {
      const std::uint32_t k = tree_.winner();
      wins = k == last ? wins + 1 : 1;
      last = k;
      if (wins >= blockAfterWins &&
          pass_.merge.pass.partialIn.run != pass_.merge.group.firstRun + k) {
        writeBlock(k);
      } else {
        writeHead(k);
      }
    }
    pass_.merge.comparisons += comparisons_ + tree_.comparisons();
  }

 private:
  // Writes run k's head, cuts its next line, and lets that play.
  void writeHead(std::uint32_t k) {
    const LineRef line = heads_[k];
    if (k == pass_.merge.group.partialHead && pass_.merge.pass.writesRuns) {
      pass_.merge.runsOut.partial =
          RunPlace{pass_.merge.runsOut.count - 1, pass_.merge.runsOut.lastLength};
    }
    // In the run buffer the line is followed by the line end in force (the
    // cut found it there, or the run writer put it behind the line without
    // one): both go out as one copy.
    const std::uint8_t* const text = pass_.index.areaBase + line.text;
    writeBytes(text, text + line.length + pass_.settings.lineEnd.length());
    order_.keepAsPrevious(line);
    const bool moved = nextRunLine(pass_, k);
    if (!pass_.merge.pass.runBuffers[k].hasLine) {
      tree_.finish();
      return;
    }
    order_.load(heads_[k]);
    if (moved) {
      // The line just written may be gone from the buffer.
      tree_.advanceUnknown();
      return;
    }
    // Whatever the tree does, the weights the new head shares with the line
    // it follows need not be weighed again.
    order_.takeOverShared(heads_[k]);
    if (pass_.merge.group.runs <= 2 || !order_.agreementsHavePlaces()) {
      // An agreement with the line before would save less than the
      // comparison costs: a tree of two runs has one match, and with
      // several key fields under character weights it tells only the field.
      tree_.advanceUnknown();
      return;
    }
    ++comparisons_;
    const KeyComparison c = order_.compareWithPrevious(heads_[k], line);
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
    const RunBuffer& run = pass_.merge.pass.runBuffers[k];
    const std::uint8_t* const start = pass_.index.areaBase + heads_[k].text;
    for (;;) {
      const std::uint8_t* const end = run.next();
      if (!cutBufferedLine(pass_, k)) {
        writeBytes(start, end);
        if (takeRestWhole(k, rival)) {
          tree_.finish();
          return;
        }
        nextRunLine(pass_, k);
        if (run.hasLine) order_.load(heads_[k]);
        break;
      }
      if (rival == LoserTree<HeadWeights>::none) continue;
      ++comparisons_;
      // One comparison a line, by the line order: weighing every line of a
      // block for the tree would cost more. The line that stops the block
      // is weighed, as the head it is.
      if (!pass_.space.order.before(heads_[k], heads_[rival])) {
        order_.load(heads_[k]);
        writeBytes(start, end);
        break;
      }
    }
    if (!run.hasLine) {
      tree_.finish();
    } else {
      tree_.advanceUnknown();
    }
  }

  // Run k's lines have all come before the rival's head so far, and its
  // buffer holds no whole line more. When the rest of the run would not fit
  // the buffer, its last line is read from the run's end, once a group:
  // when that comes before the rival's head too, so does every line
  // between, and the rest goes out as it stands, the system copying the
  // bytes between file and file where it can. True when the run has gone.
  bool takeRestWhole(std::uint32_t k, std::uint32_t rival) {
    RunBuffer& run = pass_.merge.pass.runBuffers[k];
    if (!endsFoundFromEnd_ || run.endLooked || run.endOfData) return false;
    const std::uint32_t fixedLength = pass_.settings.fixedLength;
    if (fixedLength != 0 && run.runLength % fixedLength != 0) return false;
    compactRunBuffer(run);
    const std::uint32_t room = run.size - run.held;
    if (run.runRemaining <= room) return false;
    run.endLooked = true;
    std::uint8_t* const tail = run.base + run.held;
    const std::uint64_t tailAt = run.position + run.runRemaining - room;
    readTemp(pass_, tailAt, tail, room);
    const std::optional<LineAt> last = lastLineOf(pass_.settings.lineEnd, fixedLength, tail, room);
    if (!last) return false;
    const LineRef lastLine{static_cast<std::uint32_t>(tail + last->start - pass_.index.areaBase),
                           static_cast<std::uint16_t>(last->length), static_cast<std::uint16_t>(k)};
    if (rival != LoserTree<HeadWeights>::none) {
      ++comparisons_;
      if (!pass_.space.order.before(lastLine, heads_[rival])) return false;
    }
    // The start of the line that the buffer holds, then the bytes up to the
    // tail from the file, then the tail.
    writeBytes(run.base, tail);
    if (pass_.output.held != 0) flushOutput(pass_.output, pass_.sink, handle_);
    const std::uint64_t between = tailAt - run.position;
    const std::uint64_t copied =
        pass_.sink.os.copyFileBytes(pass_.merge.files.input, run.position, handle_, between);
    countBytes(copied);
    if (copied == between) {
      writeBytes(tail, tail + room);
    } else {
      // The system copied less: the rest, the tail again with it, goes
      // through the buffer, whose reads and writes meet any failure.
      const std::uint64_t end = tailAt + room;
      for (std::uint64_t at = run.position + copied; at < end;) {
        const auto piece = static_cast<std::uint32_t>(end - at < run.size ? end - at : run.size);
        readTemp(pass_, at, run.base, piece);
        writeBytes(run.base, run.base + piece);
        at += piece;
      }
    }
    alignFlushes(pass_.output, pass_.merge.runsOut.fileBytes);
    pass_.merge.pass.progress.passBytes += run.runRemaining;
    pass_.sink.os.showProgress(pass_.merge.pass.progress);
    run.position += run.runRemaining;
    run.runRemaining = 0;
    run.held = 0;
    run.taken = 0;
    run.endOfData = true;
    run.hasLine = false;
    return true;
  }

  void writeBytes(const std::uint8_t* start, const std::uint8_t* end) {
    const auto length = static_cast<std::uint32_t>(end - start);
    appendBytes(pass_.output, pass_.sink, start, length, handle_);
    countBytes(length);
  }

  void countBytes(std::uint64_t length) {
    pass_.merge.runsOut.lastLength += static_cast<std::uint32_t>(length);
    pass_.merge.runsOut.fileBytes += length;
  }

  Pass& pass_;
  const LineRef* heads_;
  HeadWeights order_;
  LoserTree<HeadWeights> tree_;
  Handle handle_;
  const bool endsFoundFromEnd_;    // a run's last line can be read from its end
  std::uint64_t comparisons_ = 0;  // besides the tree's
};

// Where a group's lines go: a new run of the temporary output file, after
// its header, or standard output.
Handle startGroupOutput(Pass& pass) {
  ++pass.merge.runsOut.count;
  pass.merge.runsOut.lastLength = 0;
  if (!pass.merge.pass.writesRuns) return standardOutput;
  appendRunHeader(pass.space.output, pass.sink, pass.merge.files.output, pass.merge.group.bytes);
  pass.merge.runsOut.fileBytes += runHeaderSize;
  return pass.merge.files.output;
}

}  // namespace

void mergeGroup(MergeState& merge, const MergeWorkspace& space, const SortSettings& settings,
                FatalSink& sink) {
  Pass pass(merge, space, settings, sink);
  const std::uint64_t groupStart = pass.merge.pass.nextRunOffset;
  startGroup(merge, space, settings, sink);
  const Handle handle = startGroupOutput(pass);
  GroupMerge(pass, handle).run();
  // The group's runs have been read whole and are not read again.
  pass.sink.os.releaseReadBytes(pass.merge.files.input, groupStart,
                                pass.merge.pass.nextRunOffset - groupStart);
  if (pass.merge.pass.runsLeft == 0) flushOutput(pass.space.output, pass.sink, handle);
}

}  // namespace mirvo
