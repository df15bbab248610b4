// Laying out the character weights of a UTF-8 code page for look-up, and
// the match of a contraction, contiguous and across combining marks.
#include "collate/character_weights.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace mirvo {

namespace {

constexpr std::uint32_t codeSpace = 0x110000;

// Writes scalar value `c` as UTF-8 at `out`; returns its length.
std::uint32_t encodeUtf8(std::uint32_t c, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

CharacterWeights::CharacterWeights(const CharacterCollation& collation) {
  if (collation.heldSection != 0) {
    if (std::optional<CharacterWeights> weights = held(collation.heldSection)) {
      *this = std::move(*weights);
    }
    return;
  }
  build(collation.primary);
}

void CharacterWeights::build(const PrimaryWeights& primary) {
  weightLimit_ = primary.weightLimit;
  pool_ = primary.weights;
  contractions_ = primary.contractions;
  contractionCodePoints_ = primary.contractionCodePoints;
  nonStarters_ = primary.nonStarters;
  std::sort(nonStarters_.begin(), nonStarters_.end(),
            [](const PrimaryWeights::NonStarter& a, const PrimaryWeights::NonStarter& b) {
              return a.codePoint < b.codePoint;
            });
  hasContractions_ = !contractions_.empty();
  layOutPages(primary);
  for (const PrimaryWeights::Implicit& range : primary.implicitWeights) fillImplicit(range);
  specials_.clear();
  for (const PrimaryWeights::Explicit& e : primary.explicitWeights) fillExplicit(e);
  markContractions();
  // A combining mark can stand inside a contraction that passes over it.
  for (const PrimaryWeights::NonStarter& mark : nonStarters_) {
    if (mark.codePoint < codeSpace) {
      slot(mark.codePoint) |= hasContractions_ ? nonStarterFlag | continuesFlag : nonStarterFlag;
    }
  }
  for (std::uint32_t c = 0; c < 128; ++c) ascii_[c] = entryOf(c);
}

std::uint32_t& CharacterWeights::slot(std::uint32_t codePoint) {
  return stored_[std::size_t{pages_[codePoint >> 8] & ~storedPage} * 256 + (codePoint & 0xFFu)];
}

// Which pages are stored: those of explicit weights and of the code points
// of contractions, and those that an implicit range does not cover whole.
// The others take the implicit order, from their first code point's weight.
void CharacterWeights::layOutPages(const PrimaryWeights& primary) {
  std::vector<bool> stores(pageCount);
  stores[0] = true;
  for (const PrimaryWeights::Explicit& e : primary.explicitWeights) {
    if (e.codePoint < codeSpace) stores[e.codePoint >> 8] = true;
  }
  for (const std::uint32_t c : contractionCodePoints_) {
    if (c < codeSpace) stores[c >> 8] = true;
  }
  for (const PrimaryWeights::NonStarter& mark : primary.nonStarters) {
    if (mark.codePoint < codeSpace) stores[mark.codePoint >> 8] = true;
  }
  pages_.assign(pageCount, storedPage);
  for (const PrimaryWeights::Implicit& range : primary.implicitWeights) {
    if (range.first > range.last || range.last >= codeSpace) continue;
    for (std::uint32_t page = range.first >> 8; page <= range.last >> 8; ++page) {
      const std::uint32_t first = page << 8;
      if (!stores[page] && range.first <= first && range.last >= first + 255) {
        pages_[page] = range.weight + (first - range.first);
      }
    }
  }
  std::uint32_t storedCount = 0;
  for (std::uint32_t& page : pages_) {
    if (page == storedPage) page = storedPage | storedCount++;
  }
  // A code point that nothing covers weighs after every character, before
  // every ill-formed byte.
  stored_.assign(std::size_t{storedCount} * 256, weightLimit_);
}

void CharacterWeights::fillImplicit(const PrimaryWeights::Implicit& range) {
  if (range.first > range.last || range.last >= codeSpace) return;
  for (std::uint32_t page = range.first >> 8; page <= range.last >> 8; ++page) {
    if ((pages_[page] & storedPage) == 0) continue;
    const std::uint32_t from = std::max(range.first, page << 8);
    const std::uint32_t to = std::min(range.last, (page << 8) + 255);
    for (std::uint32_t c = from; c <= to; ++c) slot(c) = range.weight + (c - range.first);
  }
}

void CharacterWeights::fillExplicit(const PrimaryWeights::Explicit& e) {
  if (e.codePoint >= codeSpace) return;
  if (e.count == 1) {
    slot(e.codePoint) = pool_[e.offset];
  } else if (e.count == 0) {
    slot(e.codePoint) = 0;
  } else {
    slot(e.codePoint) = specialFlag | static_cast<std::uint32_t>(specials_.size());
    specials_.push_back({e.offset, e.count, 0, 0});
  }
}

// The contractions that start with a code point stand together, since they
// are in order: their first code point names them, and every later one is
// flagged as one that can continue a contraction.
void CharacterWeights::markContractions() {
  longestContraction_ = 0;
  for (std::uint32_t i = 0; i < contractions_.size();) {
    const std::uint32_t first = contractionCodePoints_[contractions_[i].codePointOffset];
    std::uint32_t end = i;
    while (end < contractions_.size() &&
           contractionCodePoints_[contractions_[end].codePointOffset] == first) {
      longestContraction_ = std::max(longestContraction_, contractions_[end].codePointCount);
      ++end;
    }
    if (first < codeSpace) startContractions(slot(first), i, end);
    i = end;
  }
  for (const PrimaryWeights::Contraction& contraction : contractions_) {
    for (std::uint32_t k = 1; k < contraction.codePointCount; ++k) {
      const std::uint32_t c = contractionCodePoints_[contraction.codePointOffset + k];
      if (c < codeSpace) slot(c) |= continuesFlag;
    }
  }
}

void CharacterWeights::startContractions(std::uint32_t& entry, std::uint32_t first,
                                         std::uint32_t end) {
  if ((entry & specialFlag) != 0) {
    Special& special = specials_[entry & valueMask];
    special.firstContraction = first;
    special.endContraction = end;
    return;
  }
  // Its own weight moves to the pool, beside the contractions.
  const std::uint32_t weight = entry & valueMask;
  const auto offset = static_cast<std::uint32_t>(pool_.size());
  if (weight != 0) pool_.push_back(weight);
  entry = specialFlag | static_cast<std::uint32_t>(specials_.size());
  specials_.push_back({offset, weight != 0 ? 1u : 0u, first, end});
}

// The characters of the text from a contraction's first on, decoded as
// far as they are asked for: never past the stretch, never across an
// ill-formed unit, never more than `reach` of them.
class CharacterWeights::Lookahead {
 public:
  static constexpr std::uint32_t reach = lookaheadReach;

  Lookahead(const std::uint8_t* s, std::uint32_t length, std::uint32_t left) : s_(s), left_(left) {
    codes_[0] = unitAt(s, left).code;
    ends_[0] = length;
  }
  // Whether the text holds unit k (0 is the first).
  bool has(std::uint32_t k) {
    while (known_ <= k) {
      const std::uint32_t at = ends_[known_ - 1];
      if (known_ == reach || at >= left_) return false;
      const Unit unit = unitAt(s_ + at, left_ - at);
      if (unit.code >= illFormed) {
        left_ = at;
        return false;
      }
      codes_[known_] = unit.code;
      ends_[known_] = at + unit.length;
      ++known_;
    }
    return true;
  }
  std::uint32_t code(std::uint32_t k) const { return codes_[k]; }
  // The bytes up to the end of unit k.
  std::uint32_t end(std::uint32_t k) const { return ends_[k]; }

 private:
  const std::uint8_t* s_;
  std::uint32_t left_;
  std::uint32_t known_ = 1;
  std::array<std::uint32_t, reach> codes_;
  std::array<std::uint32_t, reach> ends_;
};

const PrimaryWeights::Contraction* CharacterWeights::contractionOf(
    const Special& special, std::span<const std::uint32_t> text) const {
  const auto begin = contractions_.begin() + special.firstContraction;
  const auto end = contractions_.begin() + special.endContraction;
  const auto pointsOf = [this](const PrimaryWeights::Contraction& c) {
    return std::span<const std::uint32_t>(contractionCodePoints_)
        .subspan(c.codePointOffset, c.codePointCount);
  };
  const auto found = std::lower_bound(
      begin, end, text,
      [&](const PrimaryWeights::Contraction& c, std::span<const std::uint32_t> t) {
        const std::span<const std::uint32_t> p = pointsOf(c);
        return std::lexicographical_compare(p.begin(), p.end(), t.begin(), t.end());
      });
  if (found == end) return nullptr;
  const std::span<const std::uint32_t> p = pointsOf(*found);
  return std::equal(p.begin(), p.end(), text.begin(), text.end()) ? &*found : nullptr;
}

// Whether a longer contraction starts with all of `contraction`: in their
// order it would stand right after it.
bool CharacterWeights::isExtended(const Special& special,
                                  const PrimaryWeights::Contraction* contraction) const {
  const auto next = static_cast<std::uint32_t>(contraction - contractions_.data()) + 1;
  if (next >= special.endContraction) return false;
  const PrimaryWeights::Contraction& longer = contractions_[next];
  if (longer.codePointCount <= contraction->codePointCount) return false;
  const std::uint32_t* a = contractionCodePoints_.data() + contraction->codePointOffset;
  const std::uint32_t* b = contractionCodePoints_.data() + longer.codePointOffset;
  return std::equal(a, a + contraction->codePointCount, b);
}

const PrimaryWeights::NonStarter& CharacterWeights::nonStarterOf(std::uint32_t codePoint) const {
  return *std::lower_bound(
      nonStarters_.begin(), nonStarters_.end(), codePoint,
      [](const PrimaryWeights::NonStarter& n, std::uint32_t c) { return n.codePoint < c; });
}

void CharacterWeights::appendPassedOver(const PrimaryWeights::Contraction& contraction,
                                        const Lookahead& ahead,
                                        std::span<const std::uint32_t> passed,
                                        const std::uint32_t** weights, std::uint32_t* count) const {
  *weights = pool_.data() + contraction.offset;
  *count = contraction.count;
  // The marks passed over weigh as a text of their own, in which they may
  // form contractions too.
  std::array<std::uint8_t, std::size_t{4} * Lookahead::reach> marks;
  std::uint32_t length = 0;
  for (const std::uint32_t k : passed) length += encodeUtf8(ahead.code(k), marks.data() + length);
  std::vector<std::uint32_t> all;
  for (std::uint32_t at = 0; at < length;) {
    const Step step = stepAt(marks.data() + at, length - at);
    at += step.length;
    if (step.weight == 0) continue;
    if (all.empty()) all.assign(*weights, *weights + *count);
    all.push_back(step.weight);
    all.insert(all.end(), step.more, step.more + step.moreCount);
  }
  // Marks without weights, as nearly all are at primary strength, leave
  // the contraction's weights as they stand.
  if (all.empty()) return;
  // A text of endless different such matches must not take endless memory:
  // past this many, the marks passed over add nothing.
  constexpr std::size_t mostSets = 1u << 16;
  const auto found = passedOver_.find(all);
  if (found != passedOver_.end()) {
    *weights = found->data();
    *count = static_cast<std::uint32_t>(found->size());
  } else if (passedOver_.size() < mostSets) {
    const std::vector<std::uint32_t>& stored = *passedOver_.insert(std::move(all)).first;
    *weights = stored.data();
    *count = static_cast<std::uint32_t>(stored.size());
  }
}

const PrimaryWeights::Contraction* CharacterWeights::longestContiguous(const Special& special,
                                                                       Lookahead& ahead) const {
  const PrimaryWeights::Contraction* best = nullptr;
  for (std::uint32_t i = special.firstContraction; i < special.endContraction; ++i) {
    const PrimaryWeights::Contraction& contraction = contractions_[i];
    const std::uint32_t n = contraction.codePointCount;
    if ((best != nullptr && n <= best->codePointCount) || !ahead.has(n - 1)) continue;
    const std::uint32_t* points = contractionCodePoints_.data() + contraction.codePointOffset;
    std::uint32_t k = 1;
    while (k < n && points[k] == ahead.code(k)) ++k;
    if (k == n) best = &contraction;
  }
  return best;
}

// From the match `across.match` (nullptr: the first character alone),
// which takes `matched` units: where the next unit and the one after it are
// combining marks, each further mark of the run that the last mark passed
// over does not block (its trailing class is lower than the mark's leading
// one) and that makes the match plus the mark a contraction joins the
// match. False when none joins.
bool CharacterWeights::extendAcrossMarks(const Special& special, Lookahead& ahead,
                                         std::uint32_t matched, AcrossMarks& across) const {
  const auto isNonStarter = [this, &ahead](std::uint32_t k) {
    return ahead.has(k) && (entryAt(ahead.code(k)) & nonStarterFlag) != 0;
  };
  if (!isNonStarter(matched) || !isNonStarter(matched + 1)) return false;
  std::array<std::uint32_t, Lookahead::reach> text;
  std::uint32_t length = matched;
  if (across.match == nullptr) {
    text[0] = ahead.code(0);
  } else {
    std::copy_n(contractionCodePoints_.data() + across.match->codePointOffset, matched,
                text.data());
  }
  std::uint32_t passedCount = 0;
  across.passed[passedCount++] = matched;
  std::uint32_t before = nonStarterOf(ahead.code(matched)).trail;
  for (std::uint32_t k = matched + 1; isNonStarter(k); ++k) {
    const PrimaryWeights::NonStarter& mark = nonStarterOf(ahead.code(k));
    const PrimaryWeights::Contraction* longer = nullptr;
    if (before < mark.lead && length < text.size()) {
      text[length] = mark.codePoint;
      longer = contractionOf(special, {text.data(), length + 1});
    }
    if (longer == nullptr) {
      across.passed[passedCount++] = k;
      before = mark.trail;
      continue;
    }
    across.match = longer;
    across.last = k;
    across.passedBefore = passedCount;
    ++length;
    if (!isExtended(special, longer)) break;
  }
  return across.last != 0;
}

// The longest contraction that the text holds from its first character on,
// as ICU matches it: the longest contiguous match, then extended across
// combining marks, which then weigh after it.
void CharacterWeights::matchContraction(const Special& special, Lookahead& ahead,
                                        std::uint32_t* bytes, const std::uint32_t** weights,
                                        std::uint32_t* count) const {
  AcrossMarks across;
  across.match = longestContiguous(special, ahead);
  const std::uint32_t matched = across.match != nullptr ? across.match->codePointCount : 1;
  if (extendAcrossMarks(special, ahead, matched, across)) {
    *bytes = ahead.end(across.last);
    appendPassedOver(*across.match, ahead, {across.passed.data(), across.passedBefore}, weights,
                     count);
    return;
  }
  if (across.match == nullptr) return;
  *bytes = ahead.end(matched - 1);
  *weights = pool_.data() + across.match->offset;
  *count = across.match->count;
}

CharacterWeights::Step CharacterWeights::specialStep(std::uint32_t entry, const std::uint8_t* s,
                                                     std::uint32_t length,
                                                     std::uint32_t left) const {
  if (entry == unmadeEntry) {
    // Only a tailored look-up has such entries, and never in ASCII.
    const std::uint32_t codePoint = unitAt(s, left).code;
    makePage(codePoint >> 8);
    entry = entryOf(codePoint);
    if ((entry & specialFlag) == 0) return {entry & valueMask, length, nullptr, 0};
  }
  const Special& special = specials_[entry & valueMask];
  const std::uint32_t* weights = pool_.data() + special.offset;
  std::uint32_t count = special.count;
  if (special.firstContraction != special.endContraction && mayJoin(s + length, left - length)) {
    Lookahead ahead(s, length, left);
    matchContraction(special, ahead, &length, &weights, &count);
  }
  if (count == 0) return {0, length, nullptr, 0};
  return {weights[0], length, weights + 1, count - 1};
}

}  // namespace mirvo
