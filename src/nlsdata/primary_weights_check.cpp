// The check of a set of primary weights (primary_weights_check.h).
#include "nlsdata/primary_weights_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvo::nlsdata {
namespace {

using Implicit = PrimaryWeights::Implicit;
using Contraction = PrimaryWeights::Contraction;

// One past the last Unicode code point, 0x10FFFF.
constexpr std::uint32_t scalarEnd = 0x110000;

// Compares by subtraction because offset + count could wrap in 32 bits. In a pool of 10 weights,
// offset 8 allows a count up to 2, and offset 10 only a count of 0.
bool inPool(const PrimaryWeights& w, std::uint32_t offset, std::uint32_t count) {
  return offset <= w.weights.size() && count <= w.weights.size() - offset;
}

// Walks both lists at once. `next` is the lowest code point not yet covered, and either the next
// explicit entry or the start of the next range must be exactly there, so a gap or an overlap
// fails.
bool coversEveryScalarValue(const PrimaryWeights& w) {
  std::uint32_t next = 0;
  std::size_t e = 0;
  std::size_t i = 0;
  for (;;) {
    // Surrogates are not scalar values and nothing may cover them. As no range may cross them, the
    // walk lands exactly on 0xD800.
    if (next == 0xD800) next = 0xE000;
    if (next == scalarEnd) break;
    if (e < w.explicitWeights.size() && w.explicitWeights[e].codePoint == next) {
      if (!inPool(w, w.explicitWeights[e].offset, w.explicitWeights[e].count)) return false;
      ++next;
      ++e;
      continue;
    }
    if (i == w.implicitWeights.size()) return false;
    const Implicit& range = w.implicitWeights[i];
    // The last test keeps the range's final weight below the limit without an addition that could
    // wrap: weight 5 under limit 10 allows last - first up to 4.
    if (range.first != next || range.last < range.first || range.last >= scalarEnd ||
        (range.first < 0xE000 && range.last >= 0xD800) || range.weight == 0 ||
        range.weight >= w.weightLimit || range.last - range.first >= w.weightLimit - range.weight) {
      return false;
    }
    // Ranges go as far as their weights go on, as the builder makes them,
    // so that one set of weights has one form.
    if (i > 0) {
      // For example, [10, 12] from weight 5 and [13, 20] from weight 8 must be one range, since 5
      // + 2 + 1 is 8.
      const Implicit& before = w.implicitWeights[i - 1];
      if (before.last + 1 == range.first &&
          before.weight + (before.last - before.first) + 1 == range.weight) {
        return false;
      }
    }
    next = range.last + 1;
    ++i;
  }
  // An explicit entry left over was never reached, as when its code point lies inside a range.
  return e == w.explicitWeights.size() && i == w.implicitWeights.size();
}

// The order is strict, so a repeated text fails too; changesOf finds contractions by binary search
// and relies on it.
bool contractionsInOrder(const PrimaryWeights& w) {
  std::span<const std::uint32_t> previous;
  for (const Contraction& c : w.contractions) {
    const auto& points = w.contractionCodePoints;
    if (c.codePointCount < 2 || c.codePointOffset > points.size() ||
        c.codePointCount > points.size() - c.codePointOffset || !inPool(w, c.offset, c.count)) {
      return false;
    }
    const std::span<const std::uint32_t> text(points.data() + c.codePointOffset, c.codePointCount);
    for (const std::uint32_t p : text) {
      if (p >= scalarEnd || (p >= 0xD800 && p < 0xE000)) return false;
    }
    // Only the first contraction sees an empty `previous`, as each has at least two code points.
    if (!previous.empty() &&
        !std::lexicographical_compare(previous.begin(), previous.end(), text.begin(), text.end())) {
      return false;
    }
    previous = text;
  }
  return true;
}

// Ascending scalar values, each a mark of a class other than 0.
bool nonStartersInOrder(const PrimaryWeights& w) {
  for (std::size_t k = 0; k < w.nonStarters.size(); ++k) {
    const PrimaryWeights::NonStarter& mark = w.nonStarters[k];
    if (mark.codePoint >= scalarEnd || (mark.codePoint >= 0xD800 && mark.codePoint < 0xE000) ||
        mark.lead == 0 || (k > 0 && w.nonStarters[k - 1].codePoint >= mark.codePoint)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isWellFormed(const PrimaryWeights& w) {
  if (w.weightLimit == 0 || w.weightLimit > largestWeightLimit) return false;
  // Covers the whole pool, so that entries and contractions need only their offsets and counts
  // checked later.
  for (const std::uint32_t weight : w.weights) {
    if (weight == 0 || weight >= w.weightLimit) return false;
  }
  for (std::size_t e = 1; e < w.explicitWeights.size(); ++e) {
    if (w.explicitWeights[e - 1].codePoint >= w.explicitWeights[e].codePoint) return false;
  }
  return coversEveryScalarValue(w) && contractionsInOrder(w) && nonStartersInOrder(w);
}

}  // namespace mirvo::nlsdata
