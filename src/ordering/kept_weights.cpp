// The batch sort's weighing under character weights: the first weights of
// each line, kept in the sort's places as far as the sort has asked for
// them, and where each line's weighing stands.
#include <cstdint>

#include "ordering/ordering.h"

namespace mirvo {

using order_detail::aloneAt;
using order_detail::WeightCursor;

WeightCursor LineOrder::weighingFrom(const LineRef& line, std::uint32_t position,
                                     std::uint32_t taken) const {
  WeightCursor cursor{base_ + line.text, position, keyEnd(line)};
  if (taken != 0) {
    // Inside an expansion or a contraction of several weights.
    const CharacterWeights::Step step =
        characters_->stepAt(cursor.text + cursor.position, cursor.end - cursor.position);
    cursor.start = cursor.position;
    cursor.position += step.length;
    cursor.more = step.more + (taken - 1);
    cursor.moreCount = step.moreCount - (taken - 1);
    cursor.taken = taken;
  }
  return cursor;
}

// Under character weights: where the weighing of `line` starts at
// `depth` of the batch sort, and the bytes above `ownPlaces` on top.
WeightCursor LineOrder::cursorAt(const LineRef& line, std::uint32_t depth,
                                 const SortPlaces& places) const {
  if (depth < keptDepth) return WeightCursor{base_ + line.text, keyColumn_ + depth, keyEnd(line)};
  const SortPlaces::State state = places.state(line.sequence);
  return weighingFrom(line, state.position + (depth - ownPlaces), state.taken);
}

namespace {

// Weighs from `cursor` on into `out` up to its `count`th weight (0 past
// the stretch's end), the ASCII and two-byte characters that weigh alone
// without a step: a run of such text costs a table look-up a character.
// It is `WeightCursor::nextQuick` over many weights, in a loop of its own:
// a call of that per weight costs the batch sort about 4 % more.
void weighInto(const CharacterWeights& weights, WeightCursor& cursor, std::uint32_t* out,
               std::uint32_t count) {
  const std::uint8_t* const text = cursor.text;
  const std::uint32_t end = cursor.end;
  std::uint32_t got = 0;
  while (got < count && (cursor.moreCount != 0 || cursor.position < end)) {
    if (cursor.moreCount == 0) {
      std::uint32_t position = cursor.position;
      while (position < end) {
        std::uint32_t length;
        const std::uint32_t alone = aloneAt(weights, text, position, end, length);
        if (alone == CharacterWeights::notAlone) break;
        position += length;
        if (alone != 0) {
          out[got++] = alone;
          if (got == count) break;
        }
      }
      cursor.position = position;
      if (got == count) return;
    }
    out[got++] = cursor.next(weights);
  }
  for (; got < count; ++got) out[got] = 0;
}

}  // namespace

void LineOrder::fillKept(const LineRef& line, std::uint32_t words, SortPlaces& places) const {
  const SortPlaces::State state = places.state(line.sequence);
  WeightCursor cursor = state.taken != 0
                            ? weighingFrom(line, state.position, state.taken)
                            : WeightCursor{base_ + line.text, state.position, keyEnd(line)};
  std::uint32_t weights[SortPlaces::maxKeptWords * SortPlaces::weightsPerWord];
  const std::uint32_t from = state.filledWords;
  weighInto(*characters_, cursor, weights, (words - from) * SortPlaces::weightsPerWord);
  std::uint64_t* kept = places.kept(line.sequence);
  const std::uint32_t* weight = weights;
  for (std::uint32_t w = from; w < words; ++w, weight += SortPlaces::weightsPerWord) {
    kept[w] = std::uint64_t{weight[0]} << (2 * SortPlaces::weightBits) |
              std::uint64_t{weight[1]} << SortPlaces::weightBits | weight[2];
  }
  places.setState(line.sequence, stateOf(cursor, words));
}

namespace {

// The kept weights of a word from weight `field` of it on, the later ones
// below: two lines whose weights agree before it are ordered by these.
constexpr std::uint64_t fromField(std::uint64_t word, std::uint32_t field) {
  constexpr std::uint64_t allWeights = (std::uint64_t{1} << 63) - 1;
  return word & allWeights >> (SortPlaces::weightBits * field);
}

}  // namespace

std::uint64_t LineOrder::keptWord(const LineRef& line, std::uint32_t depth,
                                  SortPlaces& places) const {
  const std::uint32_t k = depth - keptDepth;
  const std::uint32_t w = k / SortPlaces::weightsPerWord;
  const std::uint32_t field = k % SortPlaces::weightsPerWord;
  // The word's weights from the depth on, and the next word's first ones.
  const std::uint32_t words = field != 0 && w + 1 < places.keptWords() ? w + 2 : w + 1;
  if (places.filledWords(line.sequence) < words) fillKept(line, aheadOf(w, places), places);
  const std::uint64_t* kept = places.kept(line.sequence);
  std::uint64_t x = fromField(kept[w], field) << (SortPlaces::weightBits * field);
  if (words == w + 2) x |= kept[w + 1] >> (63 - SortPlaces::weightBits * field);
  return keyDescending_ ? ~x : x;
}

LineOrder::KeptComparison LineOrder::compareKeptFrom(const LineRef& a, const LineRef& b,
                                                     std::uint32_t k, SortPlaces& places) const {
  const std::uint32_t words = places.keptWords();
  std::uint32_t field = k % SortPlaces::weightsPerWord;
  for (std::uint32_t w = k / SortPlaces::weightsPerWord; w < words; ++w, field = 0) {
    if (places.filledWords(a.sequence) <= w) fillKept(a, aheadOf(w, places), places);
    if (places.filledWords(b.sequence) <= w) fillKept(b, aheadOf(w, places), places);
    const std::uint64_t x = fromField(places.kept(a.sequence)[w], field);
    const std::uint64_t y = fromField(places.kept(b.sequence)[w], field);
    if (x != y) return {x < y ? -1 : 1, false};
    // A word's last weight is 0 once its key has ended.
    if ((x & SortPlaces::weightMask) == 0) return {0, false};
  }
  return {0, true};
}

std::uint32_t LineOrder::sharedKept(const LineRef& a, const LineRef& b, std::uint32_t k,
                                    std::uint32_t limit, SortPlaces& places) const {
  const std::uint32_t end = k + limit;
  std::uint32_t i = k;
  while (i < end) {
    const std::uint32_t w = i / SortPlaces::weightsPerWord;
    if (places.filledWords(a.sequence) <= w) fillKept(a, aheadOf(w, places), places);
    if (places.filledWords(b.sequence) <= w) fillKept(b, aheadOf(w, places), places);
    const std::uint64_t x = places.kept(a.sequence)[w];
    const std::uint64_t y = places.kept(b.sequence)[w];
    std::uint32_t field = i % SortPlaces::weightsPerWord;
    if (x == y && (x & SortPlaces::weightMask) != 0) {
      // The rest of the word alike, and no end in it.
      i += SortPlaces::weightsPerWord - field;
      continue;
    }
    for (; field < SortPlaces::weightsPerWord && i < end; ++field, ++i) {
      const std::uint32_t shift = SortPlaces::weightBits * (SortPlaces::weightsPerWord - 1 - field);
      const std::uint64_t wx = x >> shift & SortPlaces::weightMask;
      if (wx == 0 || wx != (y >> shift & SortPlaces::weightMask)) return i - k;
    }
  }
  return limit;
}

std::uint32_t LineOrder::characterRadixStart(const LineRef* lines, std::uint32_t count,
                                             SortPlaces& places) const {
  std::uint32_t records = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (lines[i].sequence >= records) records = lines[i].sequence + 1u;
  }
  places.startBatch(records);
  if (characters_->weightBound() > SortPlaces::weightMask + 1 || places.keptWords() == 0) return 0;
  // Nothing is weighed yet: each line's weights are weighed when the sort
  // first asks for them.
  for (std::uint32_t i = 0; i < count; ++i)
    places.setState(lines[i].sequence, SortPlaces::State{keyColumn_, 0, 0});
  return keptDepth;
}

std::uint32_t LineOrder::characterSymbol(const LineRef& line, std::uint32_t depth,
                                         const SortPlaces& places) const {
  WeightCursor cursor = cursorAt(line, depth, places);
  return weightSymbol(cursor.next(*characters_));
}

std::uint32_t LineOrder::characterDepthAfter(const LineRef* lines, std::uint32_t count,
                                             std::uint32_t depth, SortPlaces& places) const {
  const std::uint32_t keptCount = places.keptCount();
  if (depth - keptDepth < keptCount) {
    // Past every kept weight that all the lines share, none of them an end.
    std::uint32_t next = depth - keptDepth + 1;
    std::uint32_t shared = keptCount - next;
    for (std::uint32_t i = 1; i < count && shared != 0; ++i)
      shared = sharedKept(lines[0], lines[i], next, shared, places);
    next += shared;
    if (next < keptCount) return keptDepth + next;
    // Each weighing goes on where it stands after the kept weights.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (places.filledWords(lines[i].sequence) < places.keptWords())
        fillKept(lines[i], places.keptWords(), places);
    }
    return ownPlaces;
  }
  if (depth < keptDepth) {
    // While every line goes on at one byte, the depth says where.
    std::uint32_t after = 0;
    std::uint32_t i = 0;
    for (; i < count; ++i) {
      WeightCursor cursor = cursorAt(lines[i], depth, places);
      cursor.next(*characters_);
      if (cursor.moreCount != 0 || (i != 0 && cursor.position != after)) break;
      after = cursor.position;
    }
    if (i == count) return after - keyColumn_;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    WeightCursor cursor = cursorAt(lines[i], depth, places);
    cursor.next(*characters_);
    places.setState(lines[i].sequence, stateOf(cursor, places.keptWords()));
  }
  return ownPlaces;
}

}  // namespace mirvo
