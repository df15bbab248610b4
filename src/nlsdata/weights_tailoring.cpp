// The tailoring of the root's weights (primary_weights_data.h): a locale's
// weights written as what changes from the root's, and read back onto them.
#include <algorithm>
#include <utility>

#include "nlsdata/primary_weights_data.h"
#include "nlsdata/weight_bytes.h"

namespace mirvo::nlsdata {
namespace {

using weight_bytes::Contraction;
using weight_bytes::Explicit;
using weight_bytes::Implicit;
using weight_bytes::readContractions;
using weight_bytes::Reader;
using weight_bytes::readExplicit;
using weight_bytes::readImplicit;
using weight_bytes::scalarEnd;
using weight_bytes::writeContractions;
using weight_bytes::writeExplicit;
using weight_bytes::writeImplicit;
using weight_bytes::Writer;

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
  // Which characters are combining marks is Unicode's, not the locale's.
  out.nonStarters = root.nonStarters;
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

// The weights of the code points of `w` asked for in ascending order: each
// search starts where the one before ended, so that a walk over every code
// point reads each entry of `w` once instead of searching it anew.
class AscendingWeights {
 public:
  explicit AscendingWeights(const PrimaryWeights& w) : w_(w) {}

  CodePointWeights at(std::uint32_t c) {
    const std::vector<Explicit>& entries = w_.explicitWeights;
    while (explicit_ < entries.size() && entries[explicit_].codePoint < c) ++explicit_;
    if (explicit_ < entries.size() && entries[explicit_].codePoint == c) {
      const Explicit& e = entries[explicit_];
      return {false, std::span<const std::uint32_t>(w_.weights).subspan(e.offset, e.count), 0};
    }
    const std::vector<Implicit>& ranges = w_.implicitWeights;
    while (implicit_ + 1 < ranges.size() && ranges[implicit_ + 1].first <= c) ++implicit_;
    const Implicit& range = ranges[implicit_];
    return {true, {}, range.weight + (c - range.first)};
  }
  // The last code point of the range of the code point asked for last,
  // where that was implicit: the code points up to it go on by one weight.
  std::uint32_t implicitLast() const { return w_.implicitWeights[implicit_].last; }

 private:
  const PrimaryWeights& w_;
  std::size_t explicit_ = 0;  // the first entry not below the last code point asked for
  std::size_t implicit_ = 0;  // the last range that starts at or below it
};

bool sameWeights(const CodePointWeights& a, const CodePointWeights& b) {
  if (a.isImplicit != b.isImplicit) return false;
  if (a.isImplicit) return a.implicitWeight == b.implicitWeight;
  return std::equal(a.weights.begin(), a.weights.end(), b.weights.begin(), b.weights.end());
}

// Where the root's implicit weights go (weightTargets), where the code
// points before decided nothing.
void targetImplicitWeights(const PrimaryWeights& root, const PrimaryWeights& locale,
                           std::vector<std::uint32_t>& target) {
  AscendingWeights atImplicit(locale);
  for (const Implicit& range : root.implicitWeights) {
    for (std::uint32_t c = range.first; c <= range.last; ++c) {
      std::uint32_t& t = target[range.weight + (c - range.first)];
      if (t != 0) continue;
      const CodePointWeights there = atImplicit.at(c);
      if (there.isImplicit) {
        // The locale's range goes on in step with the root's.
        const std::uint32_t last = std::min(range.last, atImplicit.implicitLast());
        for (std::uint32_t k = c; k <= last; ++k) {
          std::uint32_t& next = target[range.weight + (k - range.first)];
          if (next == 0) next = there.implicitWeight + (k - c);
        }
        c = last;
      } else if (there.weights.size() == 1) {
        t = there.weights[0];
      }
    }
  }
}

// Where each root weight goes in the locale (0: not decided): where the
// first code point that has it puts it.
std::vector<std::uint32_t> weightTargets(const PrimaryWeights& root, const PrimaryWeights& locale) {
  std::vector<std::uint32_t> target(root.weightLimit, 0);
  AscendingWeights atExplicit(locale);
  for (const Explicit& e : root.explicitWeights) {
    const CodePointWeights there = atExplicit.at(e.codePoint);
    if (there.isImplicit || there.weights.size() != e.count) continue;
    for (std::uint32_t k = 0; k < e.count; ++k) {
      std::uint32_t& t = target[root.weights[e.offset + k]];
      if (t == 0) t = there.weights[k];
    }
  }
  targetImplicitWeights(root, locale, target);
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

// The code points whose weights in the locale are other than in `mapped`,
// the root's carried over by the map, with the locale's weights.
void changeCodePoints(const PrimaryWeights& locale, const PrimaryWeights& mapped,
                      Changes& changes) {
  AscendingWeights wanted(locale);
  AscendingWeights given(mapped);
  for (std::uint32_t c = 0; c < scalarEnd; ++c) {
    if (c == 0xD800) c = 0xE000;
    const CodePointWeights want = wanted.at(c);
    const CodePointWeights have = given.at(c);
    if (want.isImplicit && have.isImplicit) {
      // Both go on by one weight a code point to the end of the shorter
      // range: all as at c, or all changed.
      const std::uint32_t last = std::min(wanted.implicitLast(), given.implicitLast());
      if (want.implicitWeight != have.implicitWeight) {
        appendImplicit(changes.implicitWeights, {c, last, want.implicitWeight});
      }
      c = last;
      continue;
    }
    if (sameWeights(have, want)) continue;
    if (want.isImplicit) {
      appendImplicit(changes.implicitWeights, {c, c, want.implicitWeight});
    } else {
      changes.explicitWeights.push_back({c, static_cast<std::uint32_t>(changes.weights.size()),
                                         static_cast<std::uint32_t>(want.weights.size())});
      changes.weights.insert(changes.weights.end(), want.weights.begin(), want.weights.end());
    }
  }
}

Changes changesOf(const PrimaryWeights& root, const PrimaryWeights& locale,
                  const std::vector<Stretch>& map) {
  Changes changes;
  changeCodePoints(locale, applyTailoring(root, locale.weightLimit, map, Changes{}), changes);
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

// Whether the map takes every root weight to a weight that the program can
// hold: the weights below its first stretch stay, and each stretch carries
// the root weights up to the next one (or to the root's limit) upwards from
// where it goes. Checked before the map is applied, so that no weight can
// wrap round into range; whether the weights in use lie below the locale's
// limit is the check of the result.
bool mapFits(const std::vector<Stretch>& map, std::uint32_t rootLimit, std::uint32_t limit) {
  if (limit == 0 || limit > largestWeightLimit) return false;
  for (std::size_t s = 0; s < map.size(); ++s) {
    const std::uint64_t from = map[s].from;
    const std::uint64_t end = s + 1 < map.size() ? map[s + 1].from : rootLimit;
    if (from >= end || std::uint64_t{map[s].to} + (end - from) > largestWeightLimit) return false;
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
      !readContractions(in, changes.added) || !in.atEnd() ||
      !mapFits(map, root.weightLimit, limit)) {
    return std::nullopt;
  }
  PrimaryWeights w = applyTailoring(root, limit, map, changes);
  if (!isWellFormed(w)) return std::nullopt;
  return w;
}

}  // namespace mirvo::nlsdata
