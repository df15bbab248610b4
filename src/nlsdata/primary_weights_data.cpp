// The primary weights as bytes (primary_weights_data.h): the check of a
// set of weights, and the whole encoding. The tailoring of the root's
// weights is in weights_tailoring.cpp.
#include "nlsdata/primary_weights_data.h"

#include <algorithm>
#include <utility>

#include "nlsdata/weight_bytes.h"

namespace mirvo::nlsdata {
namespace {

using weight_bytes::Contraction;
using weight_bytes::Explicit;
using weight_bytes::highestLimit;
using weight_bytes::Implicit;
using weight_bytes::Reader;
using weight_bytes::scalarEnd;
using weight_bytes::Writer;

// ---- The check ----------------------------------------------------------------

bool inPool(const PrimaryWeights& w, std::uint32_t offset, std::uint32_t count) {
  return offset <= w.weights.size() && count <= w.weights.size() - offset;
}

bool coversEveryScalarValue(const PrimaryWeights& w) {
  std::uint32_t next = 0;
  std::size_t e = 0;
  std::size_t i = 0;
  for (;;) {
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
    if (range.first != next || range.last < range.first || range.last >= scalarEnd ||
        (range.first < 0xE000 && range.last >= 0xD800) || range.weight == 0 ||
        range.weight >= w.weightLimit || range.last - range.first >= w.weightLimit - range.weight) {
      return false;
    }
    // Ranges go as far as their weights go on, as the builder makes them,
    // so that one set of weights has one form.
    if (i > 0) {
      const Implicit& before = w.implicitWeights[i - 1];
      if (before.last + 1 == range.first &&
          before.weight + (before.last - before.first) + 1 == range.weight) {
        return false;
      }
    }
    next = range.last + 1;
    ++i;
  }
  return e == w.explicitWeights.size() && i == w.implicitWeights.size();
}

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

// The combining marks, each after the gap from the one after the mark
// before it, with its leading and trailing class.
void writeNonStarters(Writer& out, const std::vector<PrimaryWeights::NonStarter>& marks) {
  out.number(marks.size());
  std::uint32_t next = 0;
  for (const PrimaryWeights::NonStarter& mark : marks) {
    out.number(mark.codePoint - next);
    next = mark.codePoint + 1;
    out.number(mark.lead);
    out.number(mark.trail);
  }
}

bool readNonStarters(Reader& in, std::vector<PrimaryWeights::NonStarter>& marks) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  marks.reserve(count);
  std::uint64_t next = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t gap = 0;
    std::uint32_t lead = 0;
    std::uint32_t trail = 0;
    if (!in.number(gap) || !in.number(lead) || !in.number(trail) || next + gap >= scalarEnd ||
        lead > 0xFF || trail > 0xFF) {
      return false;
    }
    const auto c = static_cast<std::uint32_t>(next + gap);
    marks.push_back({c, static_cast<std::uint16_t>(lead), static_cast<std::uint16_t>(trail)});
    next = std::uint64_t{c} + 1;
  }
  return true;
}

}  // namespace

namespace weight_bytes {

// ---- The whole encoding ---------------------------------------------------------

void writeContraction(Writer& out, const PrimaryWeights& w, const Contraction& c) {
  out.number(c.codePointCount);
  for (std::uint32_t k = 0; k < c.codePointCount; ++k) {
    out.number(w.contractionCodePoints[c.codePointOffset + k]);
  }
  out.number(c.count);
  for (std::uint32_t k = 0; k < c.count; ++k) out.weight(w.weights[c.offset + k]);
}

bool readContraction(Reader& in, PrimaryWeights& w) {
  Contraction c{static_cast<std::uint32_t>(w.contractionCodePoints.size()), 0,
                static_cast<std::uint32_t>(w.weights.size()), 0};
  if (!in.count(c.codePointCount)) return false;
  for (std::uint32_t k = 0; k < c.codePointCount; ++k) {
    std::uint32_t p = 0;
    if (!in.number(p)) return false;
    w.contractionCodePoints.push_back(p);
  }
  if (!in.count(c.count)) return false;
  for (std::uint32_t k = 0; k < c.count; ++k) {
    std::uint32_t weight = 0;
    if (!in.weight(weight)) return false;
    w.weights.push_back(weight);
  }
  w.contractions.push_back(c);
  return true;
}

// The code points with weights of their own, each after the gap from the
// one after the code point before it; their weights go into `pool`.
void writeExplicit(Writer& out, const std::vector<Explicit>& entries,
                   const std::vector<std::uint32_t>& pool) {
  out.number(entries.size());
  std::uint32_t next = 0;
  for (const Explicit& e : entries) {
    out.number(e.codePoint - next);
    next = e.codePoint + 1;
    out.number(e.count);
    for (std::uint32_t k = 0; k < e.count; ++k) out.weight(pool[e.offset + k]);
  }
}

bool readExplicit(Reader& in, std::vector<Explicit>& entries, std::vector<std::uint32_t>& pool) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  entries.reserve(count);
  std::uint64_t next = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t gap = 0;
    Explicit e{0, static_cast<std::uint32_t>(pool.size()), 0};
    if (!in.number(gap) || !in.count(e.count) || next + gap >= scalarEnd) return false;
    e.codePoint = static_cast<std::uint32_t>(next + gap);
    next = std::uint64_t{e.codePoint} + 1;
    for (std::uint32_t k = 0; k < e.count; ++k) {
      std::uint32_t weight = 0;
      if (!in.weight(weight)) return false;
      pool.push_back(weight);
    }
    entries.push_back(e);
  }
  return true;
}

void writeImplicit(Writer& out, const std::vector<Implicit>& ranges) {
  out.number(ranges.size());
  std::uint32_t next = 0;
  for (const Implicit& i : ranges) {
    out.number(i.first - next);
    out.number(i.last - i.first);
    next = i.last + 1;
    out.weight(i.weight);
  }
}

bool readImplicit(Reader& in, std::vector<Implicit>& ranges) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  ranges.reserve(count);
  std::uint64_t next = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t gap = 0;
    std::uint32_t length = 0;
    Implicit i{};
    if (!in.number(gap) || !in.number(length) || !in.weight(i.weight) ||
        next + gap + length >= scalarEnd) {
      return false;
    }
    i.first = static_cast<std::uint32_t>(next + gap);
    i.last = i.first + length;
    next = std::uint64_t{i.last} + 1;
    ranges.push_back(i);
  }
  return true;
}

void writeContractions(Writer& out, const PrimaryWeights& w) {
  out.number(w.contractions.size());
  for (const Contraction& c : w.contractions) writeContraction(out, w, c);
}

bool readContractions(Reader& in, PrimaryWeights& w) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  for (std::uint32_t n = 0; n < count; ++n) {
    if (!readContraction(in, w)) return false;
  }
  return true;
}

}  // namespace weight_bytes

bool isWellFormed(const PrimaryWeights& w) {
  if (w.weightLimit == 0 || w.weightLimit > highestLimit) return false;
  for (const std::uint32_t weight : w.weights) {
    if (weight == 0 || weight >= w.weightLimit) return false;
  }
  for (std::size_t e = 1; e < w.explicitWeights.size(); ++e) {
    if (w.explicitWeights[e - 1].codePoint >= w.explicitWeights[e].codePoint) return false;
  }
  return coversEveryScalarValue(w) && contractionsInOrder(w) && nonStartersInOrder(w);
}

std::vector<std::uint8_t> encodePrimaryWeights(const PrimaryWeights& w) {
  Writer out;
  out.number(w.weightLimit);
  writeExplicit(out, w.explicitWeights, w.weights);
  writeImplicit(out, w.implicitWeights);
  writeContractions(out, w);
  writeNonStarters(out, w.nonStarters);
  return out.take();
}

std::optional<PrimaryWeights> decodePrimaryWeights(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  PrimaryWeights w;
  if (!in.number(w.weightLimit) || !readExplicit(in, w.explicitWeights, w.weights) ||
      !readImplicit(in, w.implicitWeights) || !readContractions(in, w) ||
      !readNonStarters(in, w.nonStarters) || !in.atEnd() || !isWellFormed(w)) {
    return std::nullopt;
  }
  return w;
}

}  // namespace mirvo::nlsdata
