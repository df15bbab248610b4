// The primary weights as bytes (primary_weights_data.h).
//
// Sections: the number coding; the check of a set of weights; the whole
// encoding; the tailoring of the root's weights.
#include "nlsdata/primary_weights_data.h"

#include <algorithm>
#include <utility>

namespace mirvo::nlsdata {
namespace {

using Explicit = PrimaryWeights::Explicit;
using Implicit = PrimaryWeights::Implicit;
using Contraction = PrimaryWeights::Contraction;

constexpr std::uint32_t scalarEnd = 0x110000;
// Room above the weights for the 256 ill-formed bytes.
constexpr std::uint32_t highestLimit = 0xFFFF0000u;

// ---- Numbers ----------------------------------------------------------------

class Writer {
 public:
  void number(std::uint64_t n) {
    while (n >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(n));
  }
  void difference(std::int64_t d) {
    number(d < 0 ? ((static_cast<std::uint64_t>(-(d + 1))) << 1) | 1
                 : static_cast<std::uint64_t>(d) << 1);
  }
  // A weight as the difference from the one written before it.
  void weight(std::uint32_t w) {
    difference(std::int64_t{w} - std::int64_t{last_});
    last_ = w;
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t last_ = 0;
};

// Reads what Writer wrote; once a read fails, every later one fails too.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool number(std::uint32_t& n) {
    std::uint64_t value = 0;
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      if (at_ == bytes_.size()) break;
      const std::uint8_t b = bytes_[at_++];
      value |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (value > 0xFFFFFFFFu) break;
        n = static_cast<std::uint32_t>(value);
        return true;
      }
    }
    ok_ = false;
    return false;
  }
  bool difference(std::int64_t& d) {
    std::uint32_t n = 0;
    if (!number(n)) return false;
    d = (n & 1) != 0 ? -static_cast<std::int64_t>(n >> 1) - 1 : static_cast<std::int64_t>(n >> 1);
    return true;
  }
  bool weight(std::uint32_t& w) {
    std::int64_t d = 0;
    if (!difference(d)) return false;
    const std::int64_t value = std::int64_t{last_} + d;
    if (value <= 0 || value >= highestLimit) return ok_ = false;
    w = last_ = static_cast<std::uint32_t>(value);
    return true;
  }
  // A count of items that each take at least one byte: never more than the
  // bytes left, so a damaged count cannot ask for a huge allocation.
  bool count(std::uint32_t& n) { return number(n) && (n <= bytes_.size() - at_ || (ok_ = false)); }
  // All read, but for up to three zero bytes: a data file's section is
  // padded to a word.
  bool atEnd() const {
    return ok_ && bytes_.size() - at_ < 4 &&
           std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end(),
                       [](std::uint8_t b) { return b == 0; });
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
  std::uint32_t last_ = 0;
};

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

// ---- The tailoring --------------------------------------------------------------

// Where the root's weight w goes: stretch s maps [from, next stretch's
// from) onto `to` upwards.
struct Stretch {
  std::uint32_t from, to;
};

std::uint32_t mapWeight(const std::vector<Stretch>& map, std::uint32_t w) {
  const auto after = std::upper_bound(map.begin(), map.end(), w,
                                      [](std::uint32_t v, const Stretch& s) { return v < s.from; });
  if (after == map.begin()) return w;
  const Stretch& s = *(after - 1);
  return s.to + (w - s.from);
}

// The code point spans that the tailoring gives weights of their own, in
// order.
struct Span {
  std::uint32_t first, last;
};

// Appends `range` to `implicit`, or lengthens the last range when it goes on
// where that one ends, as the builder makes the ranges as long as they go.
void appendImplicit(std::vector<Implicit>& implicit, const Implicit& range) {
  if (!implicit.empty()) {
    Implicit& back = implicit.back();
    if (back.last + 1 == range.first &&
        back.weight + (back.last - back.first) + 1 == range.weight) {
      back.last = range.last;
      return;
    }
  }
  implicit.push_back(range);
}

// What the tailoring says beyond its map.
struct Changes {
  std::vector<Explicit> explicitWeights;  // offsets into `weights`
  std::vector<Implicit> implicitWeights;
  std::vector<std::uint32_t> weights;
  std::vector<bool> keptContractions;  // of the root's, by number
  PrimaryWeights added;                // contractions only
};

std::vector<Span> spansOf(const Changes& changes) {
  std::vector<Span> spans;
  for (const Explicit& e : changes.explicitWeights) spans.push_back({e.codePoint, e.codePoint});
  for (const Implicit& i : changes.implicitWeights) spans.push_back({i.first, i.last});
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.first < b.first; });
  return spans;
}

// Appends the root range [first, last], mapped, in pieces where the map's
// stretches break it.
void appendMappedRange(const std::vector<Stretch>& map, const Implicit& range, std::uint32_t first,
                       std::uint32_t last, std::vector<Implicit>& into) {
  while (first <= last) {
    const std::uint32_t w = range.weight + (first - range.first);
    const auto after = std::upper_bound(
        map.begin(), map.end(), w, [](std::uint32_t v, const Stretch& s) { return v < s.from; });
    std::uint32_t end = last;  // the last code point in this stretch
    if (after != map.end()) {
      const std::uint32_t room = after->from - w;  // weights left in the stretch
      if (room - 1 < last - first) end = first + room - 1;
    }
    appendImplicit(into, {first, end, mapWeight(map, w)});
    first = end + 1;
  }
}

// The explicit entries of the locale: the root's, their weights mapped,
// where the changes give none, and the changes' own. The pool holds their
// weights in code-point order, as the builder lays it out.
void tailorExplicit(const PrimaryWeights& root, const std::vector<Stretch>& map,
                    const Changes& changes, const std::vector<Span>& spans, PrimaryWeights& out) {
  out.explicitWeights.reserve(root.explicitWeights.size() + changes.explicitWeights.size());
  out.weights.reserve(root.weights.size() + changes.weights.size());
  const auto addExplicit = [&out](std::uint32_t c, std::uint32_t count) {
    out.explicitWeights.push_back({c, static_cast<std::uint32_t>(out.weights.size()), count});
  };
  std::size_t x = 0;  // the next changed explicit entry
  const auto addChangedUpTo = [&](std::uint32_t c) {
    for (; x < changes.explicitWeights.size() && changes.explicitWeights[x].codePoint < c; ++x) {
      const Explicit& e = changes.explicitWeights[x];
      addExplicit(e.codePoint, e.count);
      out.weights.insert(out.weights.end(), changes.weights.begin() + e.offset,
                         changes.weights.begin() + e.offset + e.count);
    }
  };
  auto span = spans.begin();  // the first span that does not end before the entry
  for (const Explicit& e : root.explicitWeights) {
    addChangedUpTo(e.codePoint);
    while (span != spans.end() && span->last < e.codePoint) ++span;
    if (span != spans.end() && span->first <= e.codePoint) continue;
    addExplicit(e.codePoint, e.count);
    for (std::uint32_t k = 0; k < e.count; ++k) {
      out.weights.push_back(mapWeight(map, root.weights[e.offset + k]));
    }
  }
  addChangedUpTo(scalarEnd);
}

// The implicit ranges of the locale: the root's, mapped, where the changes
// give no weights, and the changes' own, joined where they go on.
void tailorImplicit(const PrimaryWeights& root, const std::vector<Stretch>& map,
                    const Changes& changes, const std::vector<Span>& spans, PrimaryWeights& out) {
  std::size_t y = 0;  // the next changed implicit range
  const auto addChangedBefore = [&](std::uint32_t c) {
    for (; y < changes.implicitWeights.size() && changes.implicitWeights[y].first < c; ++y) {
      appendImplicit(out.implicitWeights, changes.implicitWeights[y]);
    }
  };
  for (const Implicit& range : root.implicitWeights) {
    std::uint32_t first = range.first;
    auto span = std::lower_bound(spans.begin(), spans.end(), range.first,
                                 [](const Span& s, std::uint32_t v) { return s.last < v; });
    while (first <= range.last) {
      if (span != spans.end() && span->first <= first) {
        first = span->last + 1;
        ++span;
        continue;
      }
      const std::uint32_t end =
          span != spans.end() && span->first <= range.last ? span->first - 1 : range.last;
      addChangedBefore(first);
      appendMappedRange(map, range, first, end, out.implicitWeights);
      first = end + 1;
    }
  }
  addChangedBefore(scalarEnd);
}

// The contractions of the locale, kept from the root and added, in the
// order of their code points; their weights follow the explicit ones' in
// the pool.
void tailorContractions(const PrimaryWeights& root, const std::vector<Stretch>& map,
                        const Changes& changes, PrimaryWeights& out) {
  struct Item {
    std::vector<std::uint32_t> text, weights;
  };
  std::vector<Item> items;
  const auto addFrom = [&items](const PrimaryWeights& from, const Contraction& c, auto weightOf) {
    Item item;
    item.text.assign(from.contractionCodePoints.begin() + c.codePointOffset,
                     from.contractionCodePoints.begin() + c.codePointOffset + c.codePointCount);
    for (std::uint32_t k = 0; k < c.count; ++k) {
      item.weights.push_back(weightOf(from.weights[c.offset + k]));
    }
    items.push_back(std::move(item));
  };
  for (std::size_t c = 0; c < root.contractions.size(); ++c) {
    if (c < changes.keptContractions.size() && changes.keptContractions[c]) {
      addFrom(root, root.contractions[c], [&map](std::uint32_t w) { return mapWeight(map, w); });
    }
  }
  for (const Contraction& c : changes.added.contractions) {
    addFrom(changes.added, c, [](std::uint32_t w) { return w; });
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.text < b.text; });
  for (const Item& item : items) {
    out.contractions.push_back({static_cast<std::uint32_t>(out.contractionCodePoints.size()),
                                static_cast<std::uint32_t>(item.text.size()),
                                static_cast<std::uint32_t>(out.weights.size()),
                                static_cast<std::uint32_t>(item.weights.size())});
    out.contractionCodePoints.insert(out.contractionCodePoints.end(), item.text.begin(),
                                     item.text.end());
    out.weights.insert(out.weights.end(), item.weights.begin(), item.weights.end());
  }
}

// The locale's weights: the root's through `map`, except where `changes`
// say otherwise.
PrimaryWeights applyTailoring(const PrimaryWeights& root, std::uint32_t limit,
                              const std::vector<Stretch>& map, const Changes& changes) {
  const std::vector<Span> spans = spansOf(changes);
  PrimaryWeights out;
  out.weightLimit = limit;
  tailorExplicit(root, map, changes, spans, out);
  tailorImplicit(root, map, changes, spans, out);
  tailorContractions(root, map, changes, out);
  return out;
}

// The weights of code point c: an explicit entry's, or one of a range.
struct CodePointWeights {
  bool isImplicit;
  std::span<const std::uint32_t> weights;
  std::uint32_t implicitWeight;
};

CodePointWeights weightsAt(const PrimaryWeights& w, std::uint32_t c) {
  const auto e =
      std::lower_bound(w.explicitWeights.begin(), w.explicitWeights.end(), c,
                       [](const Explicit& x, std::uint32_t v) { return x.codePoint < v; });
  if (e != w.explicitWeights.end() && e->codePoint == c) {
    return {false, std::span<const std::uint32_t>(w.weights).subspan(e->offset, e->count), 0};
  }
  const auto i = std::upper_bound(w.implicitWeights.begin(), w.implicitWeights.end(), c,
                                  [](std::uint32_t v, const Implicit& x) { return v < x.first; });
  const Implicit& range = *(i - 1);
  return {true, {}, range.weight + (c - range.first)};
}

bool sameWeights(const CodePointWeights& a, const CodePointWeights& b) {
  if (a.isImplicit != b.isImplicit) return false;
  if (a.isImplicit) return a.implicitWeight == b.implicitWeight;
  return std::equal(a.weights.begin(), a.weights.end(), b.weights.begin(), b.weights.end());
}

// Where each root weight goes in the locale (0: not decided): where the
// first code point that has it puts it.
std::vector<std::uint32_t> weightTargets(const PrimaryWeights& root, const PrimaryWeights& locale) {
  std::vector<std::uint32_t> target(root.weightLimit, 0);
  for (const Explicit& e : root.explicitWeights) {
    const CodePointWeights there = weightsAt(locale, e.codePoint);
    if (there.isImplicit || there.weights.size() != e.count) continue;
    for (std::uint32_t k = 0; k < e.count; ++k) {
      std::uint32_t& t = target[root.weights[e.offset + k]];
      if (t == 0) t = there.weights[k];
    }
  }
  for (const Implicit& range : root.implicitWeights) {
    for (std::uint32_t c = range.first; c <= range.last; ++c) {
      std::uint32_t& t = target[range.weight + (c - range.first)];
      if (t != 0) continue;
      const CodePointWeights there = weightsAt(locale, c);
      if (there.isImplicit) t = there.implicitWeight;
      if (!there.isImplicit && there.weights.size() == 1) t = there.weights[0];
    }
  }
  return target;
}

// The map that carries most of the root's weights onto the locale's; a
// weight that no code point decides goes on from the one before.
std::vector<Stretch> weightMap(const PrimaryWeights& root, const PrimaryWeights& locale) {
  std::vector<std::uint32_t> target = weightTargets(root, locale);
  std::vector<Stretch> map;
  std::uint32_t next = 1;  // where weight w goes when nothing breaks the stretch
  for (std::uint32_t w = 1; w < root.weightLimit; ++w) {
    if (target[w] == 0) target[w] = next;
    if (target[w] != next) map.push_back({w, target[w]});
    next = target[w] + 1;
  }
  return map;
}

Changes changesOf(const PrimaryWeights& root, const PrimaryWeights& locale,
                  const std::vector<Stretch>& map) {
  const PrimaryWeights mapped = applyTailoring(root, locale.weightLimit, map, Changes{});
  Changes changes;
  for (std::uint32_t c = 0; c < scalarEnd; ++c) {
    if (c == 0xD800) c = 0xE000;
    const CodePointWeights want = weightsAt(locale, c);
    if (sameWeights(weightsAt(mapped, c), want)) continue;
    if (want.isImplicit) {
      appendImplicit(changes.implicitWeights, {c, c, want.implicitWeight});
    } else {
      changes.explicitWeights.push_back({c, static_cast<std::uint32_t>(changes.weights.size()),
                                         static_cast<std::uint32_t>(want.weights.size())});
      changes.weights.insert(changes.weights.end(), want.weights.begin(), want.weights.end());
    }
  }
  const auto textOf = [](const PrimaryWeights& w, const Contraction& c) {
    return std::span<const std::uint32_t>(w.contractionCodePoints)
        .subspan(c.codePointOffset, c.codePointCount);
  };
  const auto weightsOf = [](const PrimaryWeights& w, const Contraction& c) {
    return std::span<const std::uint32_t>(w.weights).subspan(c.offset, c.count);
  };
  std::vector<bool> matched(locale.contractions.size(), false);
  for (const Contraction& r : root.contractions) {
    const std::span<const std::uint32_t> text = textOf(root, r);
    const auto found = std::lower_bound(
        locale.contractions.begin(), locale.contractions.end(), text,
        [&](const Contraction& l, std::span<const std::uint32_t> t) {
          const std::span<const std::uint32_t> lt = textOf(locale, l);
          return std::lexicographical_compare(lt.begin(), lt.end(), t.begin(), t.end());
        });
    bool kept = false;
    if (found != locale.contractions.end()) {
      const std::span<const std::uint32_t> lt = textOf(locale, *found);
      const std::span<const std::uint32_t> lw = weightsOf(locale, *found);
      const std::span<const std::uint32_t> rw = weightsOf(root, r);
      kept = std::equal(lt.begin(), lt.end(), text.begin(), text.end()) && lw.size() == rw.size() &&
             std::equal(rw.begin(), rw.end(), lw.begin(), [&map](std::uint32_t a, std::uint32_t b) {
               return mapWeight(map, a) == b;
             });
      if (kept) matched[static_cast<std::size_t>(found - locale.contractions.begin())] = true;
    }
    changes.keptContractions.push_back(kept);
  }
  for (std::size_t c = 0; c < locale.contractions.size(); ++c) {
    if (matched[c]) continue;
    const Contraction& l = locale.contractions[c];
    const std::span<const std::uint32_t> text = textOf(locale, l);
    const std::span<const std::uint32_t> weights = weightsOf(locale, l);
    changes.added.contractions.push_back(
        {static_cast<std::uint32_t>(changes.added.contractionCodePoints.size()),
         static_cast<std::uint32_t>(text.size()),
         static_cast<std::uint32_t>(changes.added.weights.size()),
         static_cast<std::uint32_t>(weights.size())});
    changes.added.contractionCodePoints.insert(changes.added.contractionCodePoints.end(),
                                               text.begin(), text.end());
    changes.added.weights.insert(changes.added.weights.end(), weights.begin(), weights.end());
  }
  return changes;
}

}  // namespace

bool isWellFormed(const PrimaryWeights& w) {
  if (w.weightLimit == 0 || w.weightLimit > highestLimit) return false;
  for (const std::uint32_t weight : w.weights) {
    if (weight == 0 || weight >= w.weightLimit) return false;
  }
  for (std::size_t e = 1; e < w.explicitWeights.size(); ++e) {
    if (w.explicitWeights[e - 1].codePoint >= w.explicitWeights[e].codePoint) return false;
  }
  return coversEveryScalarValue(w) && contractionsInOrder(w);
}

std::vector<std::uint8_t> encodePrimaryWeights(const PrimaryWeights& w) {
  Writer out;
  out.number(w.weightLimit);
  writeExplicit(out, w.explicitWeights, w.weights);
  writeImplicit(out, w.implicitWeights);
  writeContractions(out, w);
  return out.take();
}

std::optional<PrimaryWeights> decodePrimaryWeights(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  PrimaryWeights w;
  if (!in.number(w.weightLimit) || !readExplicit(in, w.explicitWeights, w.weights) ||
      !readImplicit(in, w.implicitWeights) || !readContractions(in, w) || !in.atEnd() ||
      !isWellFormed(w)) {
    return std::nullopt;
  }
  return w;
}

std::vector<std::uint8_t> encodeTailoring(const PrimaryWeights& root,
                                          const PrimaryWeights& locale) {
  const std::vector<Stretch> map = weightMap(root, locale);
  const Changes changes = changesOf(root, locale, map);
  Writer out;
  out.number(locale.weightLimit);
  out.number(map.size());
  for (const Stretch& s : map) {
    out.weight(s.from);
    out.weight(s.to);
  }
  writeExplicit(out, changes.explicitWeights, changes.weights);
  writeImplicit(out, changes.implicitWeights);
  // The root's contractions that stay, as the lengths of alternating runs
  // of kept and dropped ones, starting with kept.
  std::vector<std::uint32_t> runs;
  bool keeping = true;
  std::uint32_t run = 0;
  for (const bool kept : changes.keptContractions) {
    if (kept != keeping) {
      runs.push_back(run);
      run = 0;
      keeping = kept;
    }
    ++run;
  }
  runs.push_back(run);
  out.number(runs.size());
  for (const std::uint32_t r : runs) out.number(r);
  writeContractions(out, changes.added);
  return out.take();
}

namespace {

bool readMap(Reader& in, std::vector<Stretch>& map) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  map.resize(count);
  for (std::size_t s = 0; s < map.size(); ++s) {
    if (!in.weight(map[s].from) || !in.weight(map[s].to)) return false;
    if (s > 0 && map[s - 1].from >= map[s].from) return false;
  }
  return true;
}

bool readKept(Reader& in, std::size_t rootContractions, std::vector<bool>& kept) {
  std::uint32_t count = 0;
  if (!in.count(count)) return false;
  bool keeping = true;
  for (std::uint32_t n = 0; n < count; ++n, keeping = !keeping) {
    std::uint32_t run = 0;
    if (!in.number(run) || run > rootContractions - kept.size()) return false;
    kept.insert(kept.end(), run, keeping);
  }
  return true;
}

}  // namespace

std::optional<PrimaryWeights> decodeTailoring(const PrimaryWeights& root,
                                              std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  std::uint32_t limit = 0;
  std::vector<Stretch> map;
  Changes changes;
  if (!in.number(limit) || !readMap(in, map) ||
      !readExplicit(in, changes.explicitWeights, changes.weights) ||
      !readImplicit(in, changes.implicitWeights) ||
      !readKept(in, root.contractions.size(), changes.keptContractions) ||
      !readContractions(in, changes.added) || !in.atEnd()) {
    return std::nullopt;
  }
  PrimaryWeights w = applyTailoring(root, limit, map, changes);
  if (!isWellFormed(w)) return std::nullopt;
  return w;
}

}  // namespace mirvo::nlsdata
