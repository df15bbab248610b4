// The primary weights as bytes (primary_weights_data.h): the whole
// encoding. The tailoring of the root's weights is in weights_tailoring.cpp;
// what a decoder gives is checked by isWellFormed (primary_weights_check.h)
// before it is handed on.
#include "nlsdata/primary_weights_data.h"

#include <algorithm>
#include <utility>

#include "nlsdata/weight_bytes.h"

namespace mirvo::nlsdata {
namespace {

using weight_bytes::Contraction;
using weight_bytes::Explicit;
using weight_bytes::Implicit;
using weight_bytes::Reader;
using weight_bytes::scalarEnd;
using weight_bytes::Writer;

// The combining marks, each after the gap from the one after the mark
// before it, with its leading and trailing class.
void writeNonStarters(Writer& out, const std::vector<PrimaryWeights::NonStarter>& marks) {
  out.number(marks.size());
  std::uint32_t next = 0;
  for (const PrimaryWeights::NonStarter& mark : marks) {
    // Marks at 0x300, 0x301 and 0x305 give gaps 0x300, 0 and 3. The marks must ascend strictly, or
    // the subtraction wraps.
    out.number(mark.codePoint - next);
    next = mark.codePoint + 1;
    out.number(mark.lead);
    out.number(mark.trail);
  }
}

// Rebuilds each code point by adding its gap to the one after the mark before. On failure `marks`
// may be partly filled, and the caller drops the whole set.
bool readNonStarters(Reader& in, std::vector<PrimaryWeights::NonStarter>& marks) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  marks.reserve(count);
  // Held in 64 bits so that adding a gap as large as 0xFFFFFFFF cannot wrap back below scalarEnd.
  std::uint64_t next = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t gap = 0;
    std::uint32_t lead = 0;
    std::uint32_t trail = 0;
    // The classes are bounded before they are narrowed to 16 bits, where 0x10001 would turn into
    // 1. A leading class of 0 passes here and is refused by isWellFormed.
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
  // The code points are written whole, not as gaps, because the text of a contraction need not
  // ascend.
  out.number(c.codePointCount);
  for (std::uint32_t k = 0; k < c.codePointCount; ++k) {
    out.number(w.contractionCodePoints[c.codePointOffset + k]);
  }
  out.number(c.count);
  for (std::uint32_t k = 0; k < c.count; ++k) out.weight(w.weights[c.offset + k]);
}

// Appends to the shared pools of `w`, so contractions must be read in the order they were written.
bool readContraction(Reader& in, PrimaryWeights& w) {
  // Both offsets are taken before anything is appended, so they mark where this contraction's code
  // points and weights will start.
  Contraction c{static_cast<std::uint32_t>(w.contractionCodePoints.size()), 0,
                static_cast<std::uint32_t>(w.weights.size()), 0};
  if (!in.count(c.codePointCount)) return false;
  for (std::uint32_t k = 0; k < c.codePointCount; ++k) {
    std::uint32_t p = 0;
    // Any 32-bit number is accepted here; isWellFormed later refuses one that is not a scalar
    // value.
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
    // An entry with count 0 writes no weight, and the next weight is still coded against the last
    // one written.
    for (std::uint32_t k = 0; k < e.count; ++k) out.weight(pool[e.offset + k]);
  }
}

// The weights go to the end of `pool`, each entry's offset being the pool's size before its own
// weights are read.
bool readExplicit(Reader& in, std::vector<Explicit>& entries, std::vector<std::uint32_t>& pool) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  entries.reserve(count);
  std::uint64_t next = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t gap = 0;
    Explicit e{0, static_cast<std::uint32_t>(pool.size()), 0};
    // `next` is 64 bits wide, so the sum cannot wrap. Code points ascend by construction, since a
    // gap is never negative.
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

// Only a range's first weight is stored, as the others follow from it. A first range [0x40, 0x4F]
// writes gap 0x40 and length 15; a range of one code point has length 0.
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
    // The sum is made in 64 bits, from `next`, so neither a huge gap nor a huge length can wrap. A
    // range across the surrogates gets through here and is refused by isWellFormed.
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

// The weights join the same pool as the explicit entries', after them when those were read first.
bool readContractions(Reader& in, PrimaryWeights& w) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  for (std::uint32_t n = 0; n < count; ++n) {
    if (!readContraction(in, w)) return false;
  }
  return true;
}

}  // namespace weight_bytes

// The order of the sections is part of the format. Each weight is coded as the difference from the
// last one written, even across sections: if the explicit weights end at 40, a first range at
// weight 41 is stored as difference 1, zigzag-coded as 2.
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
  // Reads the sections in the order they were written, stopping at the first failure. isWellFormed
  // comes last because it needs the complete set, and it checks what the readers leave open, such
  // as full coverage and the order of contractions.
  if (!in.number(w.weightLimit) || !readExplicit(in, w.explicitWeights, w.weights) ||
      !readImplicit(in, w.implicitWeights) || !readContractions(in, w) ||
      !readNonStarters(in, w.nonStarters) || !in.atEnd() || !isWellFormed(w)) {
    return std::nullopt;
  }
  return w;
}

}  // namespace mirvo::nlsdata
