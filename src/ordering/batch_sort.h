// The sort of one batch: the algorithms behind `sortBatch`.
//
// Every algorithm here works in place on the 8-byte `LineRef`s, never moves
// line text, allocates nothing and has no recursion: ranges that wait are
// kept on a fixed stack whose size is bounded by the logarithm of the batch.
// They are templates over the order so that they can be driven, and their
// comparisons counted, through any type with the members of `LineOrder`
// that they use.
//
// - A batch already in order, or in reverse order, is found with one scan
//   of n - 1 comparisons (twice that at most) and needs no sort.
// - An order of one key field is sorted by a radix quicksort: ranges are
//   split three ways by the symbol of one unit of the key (a byte, or a
//   UTF-8 character), and the middle part goes on with the next unit, so
//   shared prefixes are read once per range and not once per comparison.
//   A large batch whose symbols are bytes is split by its first key byte
//   into 257 ranges first.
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
#include "streams/line_stream.h"

namespace mirvo::batch_sort {

// Ranges up to this size are sorted by insertion.
inline constexpr std::uint32_t smallRange = 12;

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

// Hoare's partition of slots `i` to `j` around `pivot`, which is one of
// them: afterwards slots up to the new `j` do not come after the pivot, and
// slots from the new `i` on not before it.
template <class Less>
void partition(LineRef* s, const LineRef& pivot, std::int64_t& i, std::int64_t& j,
               const Less& less) {
  do {
    while (less(s[i], pivot)) ++i;
    while (less(pivot, s[j])) --j;
    if (i > j) break;
    if (i < j) std::swap(s[i], s[j]);
    ++i;
    --j;
  } while (i <= j);
}

// The quicksort of the comparison path: the larger part waits and the
// smaller goes on at once, so at most log2(n) ranges ever wait.
template <class Less>
void quickSort(LineRef* s, std::uint32_t n, const Less& less) {
  if (n < 2) return;
  struct Range {
    std::int64_t lo;  // first and last slot, inclusive
    std::int64_t hi;
    std::uint32_t budget;
  };
  std::array<Range, 33> waiting;
  std::uint32_t count = 0;
  waiting[count++] = Range{0, static_cast<std::int64_t>(n) - 1, splitBudget(n)};
  while (count != 0) {
    Range r = waiting[--count];
    for (;;) {
      const auto size = static_cast<std::uint32_t>(r.hi - r.lo + 1);
      if (size <= smallRange) {
        insertionSort(s + r.lo, size, less);
        break;
      }
      if (r.budget == 0) {
        heapSort(s + r.lo, size, less);
        break;
      }
      --r.budget;
      const LineRef pivot = s[pivotSlot(s, r.lo, r.hi, less)];
      std::int64_t i = r.lo;
      std::int64_t j = r.hi;
      partition(s, pivot, i, j, less);
      // Slots lo to j do not come after the pivot, slots i to hi not before.
      Range left{r.lo, j, r.budget};
      Range right{i, r.hi, r.budget};
      if (j - r.lo > r.hi - i) std::swap(left, right);
      if (right.hi > right.lo) waiting[count++] = right;
      if (left.hi <= left.lo) break;
      r = left;
    }
  }
}

// Sorts lines that are equal in the key: by their sequences alone.
template <class Order>
void sortEqualKeys(LineRef* s, std::uint32_t n, const Order& order) {
  quickSort(s, n,
            [&order](const LineRef& a, const LineRef& b) { return order.sequenceBefore(a, b); });
}

// The radix quicksort of an order with `sortsBySymbols`.
// (Long and tangled until its partition and prefix skip become helpers.)
template <class Order>
// NOLINTNEXTLINE(readability-function-cognitive-complexity,readability-function-size)
void radixQuickSort(LineRef* s, std::uint32_t n, const Order& order, std::uint32_t depth = 0) {
  const auto before = [&order](const LineRef& a, const LineRef& b) { return order.before(a, b); };
  struct Range {
    std::uint32_t lo;
    std::uint32_t size;
    std::uint32_t depth;  // key bytes that every line of the range shares
    std::uint32_t budget;
  };
  // Up to two parts wait per split, and the part that goes on holds at most
  // half of the range: at most 2 log2(n) ranges wait.
  std::array<Range, 66> waiting;
  std::uint32_t count = 0;
  waiting[count++] = Range{0, n, depth, splitBudget(n)};
  while (count != 0) {
    Range r = waiting[--count];
    for (;;) {
      LineRef* const t = s + r.lo;
      const std::uint32_t m = r.size;
      if (m <= smallRange) {
        insertionSort(t, m, before);
        break;
      }
      if (r.budget == 0) {
        heapSort(t, m, before);
        break;
      }
      const std::uint32_t pivot = order.symbol(t[m / 2], r.depth);
      // Three parts: [0, lt) below the pivot's symbol, [lt, gt) equal to
      // it, [gt, m) above it.
      std::uint32_t lt = 0;
      std::uint32_t gt = m;
      for (std::uint32_t i = 0; i < gt;) {
        const std::uint32_t c = order.symbol(t[i], r.depth);
        if (c < pivot) {
          std::swap(t[lt++], t[i++]);
        } else if (c > pivot) {
          std::swap(t[i], t[--gt]);
        } else {
          ++i;
        }
      }
      const bool keyEnded = pivot == order.endSymbol();
      if (lt == 0 && gt == m) {
        // One symbol for the whole range: on to the next byte.
        if (keyEnded) {
          sortEqualKeys(t, m, order);
          break;
        }
        // Their bytes may agree further: skip what every line shares with
        // the pivot, eight bytes at a time.
        std::uint32_t shared = 0xFFFFFFFFu;
        const LineRef& p = t[m / 2];
        for (std::uint32_t i = 0; i < m && shared != 0; ++i) {
          if (i == m / 2) continue;
          const std::uint32_t k = order.sharedKeyBytes(p, t[i], r.depth);
          if (k < shared) shared = k;
        }
        if (shared > 1) {
          r.depth += shared;
          continue;
        }
        r.depth = order.depthAfter(t, m, r.depth);
        continue;
      }
      std::array<Range, 3> parts{Range{r.lo, lt, r.depth, r.budget - 1},
                                 Range{r.lo + lt, gt - lt, 0, r.budget},
                                 Range{r.lo + gt, m - gt, r.depth, r.budget - 1}};
      if (keyEnded) {
        sortEqualKeys(t + lt, gt - lt, order);
        parts[1].size = 0;
      } else {
        parts[1].depth = order.depthAfter(t + lt, gt - lt, r.depth);
      }
      // Go on with the smallest part that needs work; the others wait.
      std::uint32_t next = 3;
      for (std::uint32_t p = 0; p < 3; ++p) {
        if (parts[p].size >= 2 && (next == 3 || parts[p].size < parts[next].size)) next = p;
      }
      for (std::uint32_t p = 0; p < 3; ++p) {
        if (p != next && parts[p].size >= 2) waiting[count++] = parts[p];
      }
      if (next == 3) break;
      r = parts[next];
    }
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
    if (n < radixSplitFrom || !order.symbolsAreBytes())
      radixQuickSort(s, n, order);
    else
      radixSplitSort(s, n, order);
  } else {
    quickSort(s, n, [&order](const LineRef& a, const LineRef& b) { return order.before(a, b); });
  }
}

}  // namespace mirvo::batch_sort
