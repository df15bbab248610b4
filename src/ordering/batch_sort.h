// The sort of one batch: the algorithms behind `sortBatch`.
//
// Every algorithm here works in place on the 8-byte `LineRef`s, never moves
// line text, allocates nothing and has no recursion: ranges that wait are
// kept on a fixed stack whose size is bounded by the logarithm of the batch.
// They are templates over the order so that they can be driven, and their
// comparisons counted, through any type with the members of `PlacedOrder`
// that they use.
//
// - A batch already in order, or in reverse order, is found with one scan
//   of n - 1 comparisons (twice that at most) and needs no sort.
// - An order of one key field is sorted by a radix quicksort: ranges are
//   split three ways by the symbol of one unit of the key (a byte, or a
//   UTF-8 character), and the middle part goes on with the next unit, so
//   shared prefixes are read once per range and not once per comparison.
//   Each range keeps the depth it has reached, and everything that sorts
//   it further (the skip of a stretch that all its lines share, the
//   insertion sort, the heapsort) starts from there, so no byte before it
//   is walked again.
//   A large batch is split first into 257 ranges by its first key byte,
//   or by its first weight where that takes few values. A range from
//   which a split by bytes parts only a few lines goes on split by eight
//   key bytes at a time, so that lines which part few at a time over a
//   long stretch are walked a word per line and step, not a byte.
// - Any other order is sorted by a quicksort (pivotSlot).
// - Both hand a range that has been split too often without getting small
//   to a heapsort, so no input costs more than O(n log n) comparisons, and
//   both finish small ranges by insertion.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "ordering/ordering.h"
#include "ordering/weight_split.h"
#include "streams/line_stream.h"

namespace mirvo::batch_sort {

// Ranges up to this size are sorted by insertion.
inline constexpr std::uint32_t smallRange = 16;

// How often a range may be split before its parts go to the heapsort.
inline std::uint32_t splitBudget(std::uint32_t n) {
  return 2 * static_cast<std::uint32_t>(31 - __builtin_clz(n | 1)) + 4;
}

template <class Less>
void insertionSort(LineRef* s, std::uint32_t n, const Less& less) {
  for (std::uint32_t i = 1; i < n; ++i) {
    const LineRef x = s[i];
    std::uint32_t j = i;
    for (; j > 0 && less(x, s[j - 1]); --j) s[j] = s[j - 1];
    s[j] = x;
  }
}

// A heapsort that sifts down along the larger children to a leaf and then
// back up to where the line belongs: about n log2(n) comparisons in all.
template <class Less>
void heapSort(LineRef* s, std::uint32_t n, const Less& less) {
  const auto siftDown = [s, &less](std::uint32_t root, std::uint32_t end) {
    const LineRef x = s[root];
    std::uint32_t j = root;
    while (2 * j + 2 < end) {
      std::uint32_t child = 2 * j + 1;
      if (less(s[child], s[child + 1])) ++child;
      s[j] = s[child];
      j = child;
    }
    if (2 * j + 1 < end) {
      s[j] = s[2 * j + 1];
      j = 2 * j + 1;
    }
    while (j > root) {
      const std::uint32_t parent = (j - 1) / 2;
      if (!less(s[parent], x)) break;
      s[j] = s[parent];
      j = parent;
    }
    s[j] = x;
  };
  for (std::uint32_t i = n / 2; i-- > 0;) siftDown(i, n);
  for (std::uint32_t end = n; end > 1; --end) {
    std::swap(s[0], s[end - 1]);
    siftDown(0, end - 1);
  }
}

template <class Less>
std::int64_t medianOfThree(const LineRef* s, std::int64_t a, std::int64_t b, std::int64_t c,
                           const Less& less) {
  if (less(s[a], s[b])) {
    if (less(s[b], s[c])) return b;
    return less(s[a], s[c]) ? c : a;
  }
  if (less(s[a], s[c])) return a;
  return less(s[b], s[c]) ? c : b;
}

// The pivot of a range: its middle line, or in a large range the median of
// the medians of three lines each from its start, middle and end, so that
// input in order, in reverse order, or falling and then rising splits near
// the middle.
template <class Less>
std::int64_t pivotSlot(const LineRef* s, std::int64_t lo, std::int64_t hi, const Less& less) {
  const std::int64_t mid = lo + (hi - lo) / 2;
  if (hi - lo < 64) return mid;
  const std::int64_t d = (hi - lo) / 8;
  return medianOfThree(s, medianOfThree(s, lo, lo + d, lo + 2 * d, less),
                       medianOfThree(s, mid - d, mid, mid + d, less),
                       medianOfThree(s, hi - 2 * d, hi - d, hi, less), less);
}

// A range of the comparison path's quicksort: slots lo to hi, inclusive
// (empty when hi < lo).
struct QuickRange {
  std::int64_t lo;
  std::int64_t hi;
  std::uint32_t budget;  // splits left before the heapsort takes over
};

// Hoare's partition of slots lo to hi around the pivot line: afterwards
// slots lo to the returned `hi` do not come after the pivot, and slots from
// the returned `lo` to hi not before it.
template <class Less>
QuickRange partitionTwoWays(LineRef* s, std::int64_t lo, std::int64_t hi, const Less& less) {
  const LineRef pivot = s[pivotSlot(s, lo, hi, less)];
  std::int64_t i = lo;
  std::int64_t j = hi;
  do {
    while (less(s[i], pivot)) ++i;
    while (less(pivot, s[j])) --j;
    if (i > j) break;
    if (i < j) std::swap(s[i], s[j]);
    ++i;
    --j;
  } while (i <= j);
  return QuickRange{i, j, 0};
}

// One step on range `r`: sorts it whole, or splits it, leaves the larger
// part waiting and returns the smaller to go on with (empty: none).
template <class Less>
QuickRange quickStep(LineRef* s, QuickRange r, const Less& less,
                     std::array<QuickRange, 33>& waiting, std::uint32_t& count) {
  const auto size = static_cast<std::uint32_t>(r.hi - r.lo + 1);
  if (size <= smallRange || r.budget == 0) {
    if (size <= smallRange)
      insertionSort(s + r.lo, size, less);
    else
      heapSort(s + r.lo, size, less);
    return QuickRange{0, -1, 0};
  }
  const QuickRange split = partitionTwoWays(s, r.lo, r.hi, less);
  QuickRange left{r.lo, split.hi, r.budget - 1};
  QuickRange right{split.lo, r.hi, r.budget - 1};
  if (left.hi - left.lo > right.hi - right.lo) std::swap(left, right);
  if (right.hi > right.lo) waiting[count++] = right;
  return left;
}

// The quicksort of the comparison path: the larger part waits and the
// smaller goes on at once, so at most log2(n) ranges ever wait.
template <class Less>
void quickSort(LineRef* s, std::uint32_t n, const Less& less) {
  if (n < 2) return;
  std::array<QuickRange, 33> waiting;
  std::uint32_t count = 0;
  waiting[count++] = QuickRange{0, static_cast<std::int64_t>(n) - 1, splitBudget(n)};
  while (count != 0) {
    QuickRange r = waiting[--count];
    while (r.hi > r.lo) r = quickStep(s, r, less, waiting, count);
  }
}

// Sorts lines that are equal in the key: by their sequences alone.
template <class Order>
void sortEqualKeys(LineRef* s, std::uint32_t n, const Order& order) {
  quickSort(s, n,
            [&order](const LineRef& a, const LineRef& b) { return order.sequenceBefore(a, b); });
}

// The order of lines whose symbols agree before `depth`: their keys are
// compared from there on, never again over the stretch they share.
template <class Order>
auto keyOrderFrom(const Order& order, std::uint32_t depth) {
  return [&order, depth](const LineRef& a, const LineRef& b) {
    if (a.sequence == b.sequence) return false;
    const int c = order.compareKeysFrom(a, b, depth);
    return c != 0 ? c < 0 : order.sequenceBefore(a, b);
  };
}

// A range of the radix quicksort: `size` slots from `lo`, whose lines agree
// in the symbols of every unit before `depth`.
struct RadixRange {
  std::uint32_t lo;
  std::uint32_t size;
  std::uint32_t depth;
  std::uint32_t budget;  // splits left before the heapsort takes over
  bool words = false;    // split by eight key bytes at a time (bytes only)
};

// The ranges that wait. Up to two parts wait per split, and the part that
// goes on holds at most half of the range: at most 2 log2(n) ranges wait.
struct RadixStack {
  std::array<RadixRange, 66> ranges;
  std::uint32_t count = 0;
};

// A range split three ways by the symbol of its middle line at one depth:
// [0, lt) below that symbol, [lt, gt) equal to it, [gt, size) above it.
template <class Symbol>
struct ThreeWaySplit {
  std::uint32_t lt;
  std::uint32_t gt;
  Symbol symbol;
};

// One pass over the range, one symbol look-up per line.
template <class SymbolOf>
auto partitionThreeWays(LineRef* t, std::uint32_t m, const SymbolOf& symbolOf) {
  const auto pivot = symbolOf(t[m / 2]);
  std::uint32_t lt = 0;
  std::uint32_t gt = m;
  for (std::uint32_t i = 0; i < gt;) {
    const auto c = symbolOf(t[i]);
    if (c < pivot) {
      std::swap(t[lt++], t[i++]);
    } else if (c > pivot) {
      std::swap(t[i], t[--gt]);
    } else {
      ++i;
    }
  }
  return ThreeWaySplit<decltype(pivot)>{lt, gt, pivot};
}

// The split of a range at `depth`, by the order's kept-weight reader if any.
template <class Order>
auto splitBySymbols(LineRef* t, std::uint32_t m, std::uint32_t depth, const Order& order) {
  if constexpr (requires { order.keptSymbols(depth); }) {
    if (const auto kept = order.keptSymbols(depth)) return partitionThreeWays(t, m, kept);
  }
  return partitionThreeWays(
      t, m, [&order, depth](const LineRef& line) { return order.symbol(line, depth); });
}

// How many key bytes from `depth` on every line of the range (two at least)
// has with the same symbols as its middle line. The lines are walked to a
// bound that starts at 8 bytes and doubles while they all reach it, and
// within a walk no line goes further than the least found so far: so a
// range that parts soon costs a few bytes a line, and none is walked much
// beyond the stretch that all of them share.
template <class Order>
std::uint32_t sharedPrefix(const LineRef* t, std::uint32_t m, std::uint32_t depth,
                           const Order& order) {
  const LineRef& p = t[m / 2];
  std::uint32_t total = 0;
  for (std::uint32_t bound = 8;; bound = bound < 0x8000 ? 2 * bound : bound) {
    std::uint32_t shared = bound;
    for (std::uint32_t i = 0; i < m && shared != 0; ++i) {
      if (i != m / 2) shared = order.sharedKeyBytes(p, t[i], depth + total, shared);
    }
    total += shared;
    if (shared < bound) return total;
  }
}

// Sorts a range of up to `smallRange` lines by insertion. Lines that share
// a long stretch from `depth` on (a probe of the first and the last) skip it
// first, so that each comparison starts where they can differ. Where the
// order has key words at the depth (the next eight key bytes, or three kept
// weights), each line's word is read once, and the lines are compared by
// these numbers, and only where two are equal by their keys from `depth` on.
template <class Order>
void sortSmallRange(LineRef* t, std::uint32_t m, std::uint32_t depth, const Order& order) {
  if (m < 2) return;
  if (order.sharedKeyBytes(t[0], t[m - 1], depth, 8) == 8)
    depth += sharedPrefix(t, m, depth, order);
  const auto less = keyOrderFrom(order, depth);
  if (!order.keyWordsAt(depth)) {
    insertionSort(t, m, less);
    return;
  }
  struct Keyed {
    std::uint64_t word;
    LineRef line;
  };
  std::array<Keyed, smallRange> keyed;
  for (std::uint32_t i = 0; i < m; ++i) keyed[i] = Keyed{order.keyWord(t[i], depth), t[i]};
  for (std::uint32_t i = 1; i < m; ++i) {
    const Keyed x = keyed[i];
    std::uint32_t j = i;
    for (; j > 0; --j) {
      const Keyed& y = keyed[j - 1];
      if (x.word != y.word ? x.word > y.word : !less(x.line, y.line)) break;
      keyed[j] = y;
    }
    keyed[j] = x;
  }
  for (std::uint32_t i = 0; i < m; ++i) t[i] = keyed[i].line;
}

// The depth that a range whose lines all have one symbol at `depth` goes
// on from: past every byte they share, or else the next unit.
template <class Order>
std::uint32_t depthPastShared(const LineRef* t, std::uint32_t m, std::uint32_t depth,
                              const Order& order) {
  const std::uint32_t shared = sharedPrefix(t, m, depth, order);
  return shared > 1 ? depth + shared : order.depthAfter(t, m, depth);
}

// Puts the parts of a split that need work on the stack, but for the
// smallest, which is returned to go on with (size 0 when there is none).
inline RadixRange keepSmallestPart(const std::array<RadixRange, 3>& parts, RadixStack& waiting) {
  std::uint32_t next = 3;
  for (std::uint32_t p = 0; p < 3; ++p) {
    if (parts[p].size >= 2 && (next == 3 || parts[p].size < parts[next].size)) next = p;
  }
  for (std::uint32_t p = 0; p < 3; ++p) {
    if (p != next && parts[p].size >= 2) waiting.ranges[waiting.count++] = parts[p];
  }
  return next == 3 ? RadixRange{} : parts[next];
}

// A split parts so few lines from a range when more than this share of it
// goes on with the next byte.
inline bool partsFew(std::uint32_t goingOn, std::uint32_t size) {
  return goingOn > size - size / 8;
}

// `radixStep` on a range split by eight key bytes at a time: the lines
// of one word go on eight bytes further, the others stay at the depth.
template <class Order>
RadixRange wordStep(LineRef* s, RadixRange r, const Order& order, RadixStack& waiting) {
  LineRef* const t = s + r.lo;
  const std::uint32_t depth = r.depth;
  const auto words = order.keyWords();
  const auto split = partitionThreeWays(
      t, r.size, [&words, depth](const LineRef& line) { return words.symbol(line, depth); });
  const bool keyEnded = split.symbol.ended();
  if (split.lt == 0 && split.gt == r.size) {
    if (keyEnded) {
      sortEqualKeys(t, r.size, order);
      return RadixRange{};
    }
    r.depth += 8;
    return r;
  }
  std::array<RadixRange, 3> parts{
      RadixRange{r.lo, split.lt, r.depth, r.budget - 1, true},
      RadixRange{r.lo + split.lt, split.gt - split.lt, r.depth + 8, r.budget, true},
      RadixRange{r.lo + split.gt, r.size - split.gt, r.depth, r.budget - 1, true}};
  if (keyEnded) {
    sortEqualKeys(t + split.lt, parts[1].size, order);
    parts[1].size = 0;
  }
  return keepSmallestPart(parts, waiting);
}

// One step on range `r` of `s`: sorts it whole, or moves it on to a deeper
// depth, or splits it. Returns the range to go on with (size 0: none).
template <class Order>
RadixRange radixStep(LineRef* s, RadixRange r, const Order& order, RadixStack& waiting) {
  LineRef* const t = s + r.lo;
  if (r.size <= smallRange) {
    sortSmallRange(t, r.size, r.depth, order);
    return RadixRange{};
  }
  if (r.budget == 0) {
    heapSort(t, r.size, keyOrderFrom(order, r.depth));
    return RadixRange{};
  }
  if (r.words) return wordStep(s, r, order, waiting);
  const auto split = splitBySymbols(t, r.size, r.depth, order);
  const bool keyEnded = split.symbol == order.endSymbol();
  if (split.lt == 0 && split.gt == r.size) {
    // One symbol for the whole range.
    if (keyEnded) {
      sortEqualKeys(t, r.size, order);
      return RadixRange{};
    }
    r.depth = depthPastShared(t, r.size, r.depth, order);
    return r;
  }
  std::array<RadixRange, 3> parts{
      RadixRange{r.lo, split.lt, r.depth, r.budget - 1},
      RadixRange{r.lo + split.lt, split.gt - split.lt, 0, r.budget},
      RadixRange{r.lo + split.gt, r.size - split.gt, r.depth, r.budget - 1}};
  if (keyEnded) {
    sortEqualKeys(t + split.lt, parts[1].size, order);
    parts[1].size = 0;
  } else {
    parts[1].depth = order.depthAfter(t + split.lt, parts[1].size, r.depth);
    parts[1].words = order.symbolsAreBytes() && partsFew(parts[1].size, r.size);
  }
  return keepSmallestPart(parts, waiting);
}

// The radix quicksort of an order with `sortsBySymbols`, for lines whose
// symbols agree before `depth`.
template <class Order>
void radixQuickSort(LineRef* s, std::uint32_t n, const Order& order, std::uint32_t depth = 0) {
  RadixStack waiting;
  waiting.ranges[waiting.count++] = RadixRange{0, n, depth, splitBudget(n)};
  while (waiting.count != 0) {
    RadixRange r = waiting.ranges[--waiting.count];
    while (r.size >= 2) r = radixStep(s, r, order, waiting);
  }
}

// Lines up to which a batch is split by radix quicksort alone.
inline constexpr std::uint32_t radixSplitFrom = 4096;

// A large batch is first split into one range per symbol of its first key
// byte, in place, by counting (one pass) and moving each line into its
// range (one more look-up per line), and each range is then sorted from the
// second byte on; the ranges are sorted one after the other, so none waits.
template <class Order>
void radixSplitSort(LineRef* s, std::uint32_t n, const Order& order) {
  constexpr std::uint32_t symbols = LineOrder::symbolCount;
  std::array<std::uint32_t, symbols> count{};
  for (std::uint32_t i = 0; i < n; ++i) ++count[order.symbol(s[i], 0)];
  std::array<std::uint32_t, symbols> next;  // the next slot of each range to settle
  std::array<std::uint32_t, symbols> end;
  std::uint32_t sum = 0;
  for (std::uint32_t b = 0; b < symbols; ++b) {
    next[b] = sum;
    sum += count[b];
    end[b] = sum;
  }
  for (std::uint32_t b = 0; b < symbols; ++b) {
    for (; next[b] < end[b]; ++next[b]) {
      // Swap the line into its own range until the slot holds one of b's.
      for (std::uint32_t c = order.symbol(s[next[b]], 0); c != b; c = order.symbol(s[next[b]], 0)) {
        std::swap(s[next[b]], s[next[c]++]);
      }
    }
  }
  std::uint32_t lo = 0;
  for (std::uint32_t b = 0; b < symbols; ++b) {
    if (count[b] >= 2 && b == order.endSymbol()) {
      // Empty keys, all equal.
      sortEqualKeys(s + lo, count[b], order);
    } else if (count[b] >= 2) {
      radixQuickSort(s + lo, count[b], order, 1);
    }
    lo += count[b];
  }
}

// Puts a batch that is in order, or in reverse order, in order with one or
// two scans and tells whether it did; otherwise the slots are left in some
// order of the same lines. Reverse order allows runs of lines equal in the
// key in ascending sequence, which are turned so that the reversal of the
// whole batch leaves them in the order that the sequences give.
template <class Order>
bool sortIfMonotone(LineRef* s, std::uint32_t n, const Order& order) {
  std::uint32_t k = 1;
  while (k < n && order.before(s[k - 1], s[k])) ++k;
  if (k == n) return true;
  std::uint32_t runStart = 0;
  for (k = 1; k < n; ++k) {
    const int c = order.compareKeys(s[k - 1], s[k]);
    if (c == 0 && s[k - 1].sequence < s[k].sequence) continue;
    if (c <= 0) return false;
    // A run of equal keys ends at k - 1.
    if (k - runStart > 1 && order.sequenceBefore(s[runStart], s[k - 1])) {
      std::reverse(s + runStart, s + k);
    }
    runStart = k;
  }
  if (n - runStart > 1 && order.sequenceBefore(s[runStart], s[n - 1])) {
    std::reverse(s + runStart, s + n);
  }
  std::reverse(s, s + n);
  return true;
}

template <class Order>
void sortLines(std::span<LineRef> lines, const Order& order) {
  LineRef* const s = lines.data();
  const auto n = static_cast<std::uint32_t>(lines.size());
  if (n < 2 || sortIfMonotone(s, n, order)) return;
  if (order.sortsBySymbols()) {
    if (n >= radixSplitFrom && order.symbolsAreBytes()) return radixSplitSort(s, n, order);
    const std::uint32_t depth = order.radixStart(s, n);
    if (n < radixSplitFrom || !splitByFirstWeight(s, n, depth, order, radixQuickSort<Order>))
      radixQuickSort(s, n, order, depth);
  } else {
    quickSort(s, n, [&order](const LineRef& a, const LineRef& b) { return order.before(a, b); });
  }
}

}  // namespace mirvo::batch_sort
