// The first split of a large batch under kept weights: one range per value
// of the lines' first kept weight, as the byte sort splits a large batch by
// its first byte, so that the radix quicksort starts each range one weight
// on instead of finding the ranges by three-way splits.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "streams/line_stream.h"

namespace mirvo::batch_sort {

// A batch whose first weights take at most this many values is split so.
inline constexpr std::uint32_t weightSplitValues = 256;

// Splits the `n` lines at `s` by `symbolOf`, in place: the values are
// found with a small open hash and put in order, each line is counted (one
// pass) and moved into its value's range (one more look-up per line), and
// `sortPart(part, count, value)` then sorts each range of two lines or
// more, one after the other. Returns false, having moved nothing, where the
// symbols take more values.
template <class SymbolOf, class SortPart>
bool splitBySymbolValues(LineRef* s, std::uint32_t n, const SymbolOf& symbolOf,
                         const SortPart& sortPart) {
  constexpr std::uint32_t slots = 2 * weightSplitValues;
  constexpr std::uint32_t empty = 0xFFFFFFFFu;  // above every symbol
  std::array<std::uint32_t, slots> value;
  value.fill(empty);
  std::array<std::uint32_t, slots> tally{};
  std::array<std::uint32_t, weightSplitValues> values;
  std::uint32_t found = 0;
  const auto slotOf = [&value](std::uint32_t v) {
    std::uint32_t h = (v * 0x9E3779B1u) >> 23;
    while (value[h] != v && value[h] != empty) h = (h + 1) % slots;
    return h;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = symbolOf(s[i]);
    const std::uint32_t h = slotOf(v);
    if (value[h] == empty) {
      if (found == weightSplitValues) return false;
      value[h] = v;
      values[found++] = v;
    }
    ++tally[h];
  }
  std::sort(values.begin(), values.begin() + found);
  std::array<std::uint16_t, slots> rank;              // of each slot's value
  std::array<std::uint32_t, weightSplitValues> next;  // the next slot of each range to settle
  std::array<std::uint32_t, weightSplitValues> end;
  std::uint32_t sum = 0;
  for (std::uint32_t r = 0; r < found; ++r) {
    const std::uint32_t h = slotOf(values[r]);
    rank[h] = static_cast<std::uint16_t>(r);
    next[r] = sum;
    sum += tally[h];
    end[r] = sum;
  }
  const auto rangeOf = [&](const LineRef& line) { return rank[slotOf(symbolOf(line))]; };
  for (std::uint32_t r = 0; r < found; ++r) {
    for (; next[r] < end[r]; ++next[r]) {
      // Swap the line into its own range until the slot holds one of r's.
      for (std::uint32_t c = rangeOf(s[next[r]]); c != r; c = rangeOf(s[next[r]]))
        std::swap(s[next[r]], s[next[c]++]);
    }
  }
  std::uint32_t lo = 0;
  for (std::uint32_t r = 0; r < found; ++r) {
    if (end[r] - lo >= 2) sortPart(s + lo, end[r] - lo, values[r]);
    lo = end[r];
  }
  return true;
}

// Splits the `n` lines at `s`, whose symbols agree before `depth`, a
// depth of kept weights, by their symbols there, in place, as
// splitBySymbolValues does, and `sortFrom(part, count, depth)` sorts each
// range of two lines or more from the next weight on (a range of ended
// keys from the depth itself). Returns false, having moved nothing, for an order
// without kept weights at the depth and where the weights take more values.
template <class Order, class SortFrom>
bool splitByFirstWeight(LineRef* s, std::uint32_t n, std::uint32_t depth, const Order& order,
                        const SortFrom& sortFrom) {
  if constexpr (!requires { order.keptSymbols(depth); }) {
    return false;
  } else {
    const auto symbolOf = order.keptSymbols(depth);
    if (!symbolOf) return false;
    return splitBySymbolValues(s, n, symbolOf, [&](LineRef* t, std::uint32_t m, std::uint32_t v) {
      sortFrom(t, m, order, v == order.endSymbol() ? depth : order.depthAfter(t, m, depth));
    });
  }
}

}  // namespace mirvo::batch_sort
