// Laying out the character weights of a UTF-8 code page for look-up, and
// the look-ahead of a contraction.
#include "collate/character_weights.h"

#include <algorithm>

namespace mirvo {

namespace {

constexpr std::uint32_t codeSpace = 0x110000;

}  // namespace

CharacterWeights::CharacterWeights(const CharacterCollation& collation) {
  if (collation.builtInRoot) {
    *this = fromImage(builtInRootImage());
    return;
  }
  build(collation.primary);
}

void CharacterWeights::build(const PrimaryWeights& primary) {
  weightLimit_ = primary.weightLimit;
  pool_ = primary.weights;
  contractions_ = primary.contractions;
  contractionCodePoints_ = primary.contractionCodePoints;
  hasContractions_ = !contractions_.empty();
  layOutPages(primary);
  for (const PrimaryWeights::Implicit& range : primary.implicitWeights) fillImplicit(range);
  specials_.clear();
  for (const PrimaryWeights::Explicit& e : primary.explicitWeights) fillExplicit(e);
  markContractions();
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

const PrimaryWeights::Contraction* CharacterWeights::longestMatch(const Special& special,
                                                                  const std::uint8_t* s,
                                                                  std::uint32_t length,
                                                                  std::uint32_t left,
                                                                  std::uint32_t* bytes) const {
  // The characters that follow, as far as the longest contraction may
  // reach: never past the stretch, never across an ill-formed unit.
  constexpr std::uint32_t reach = 32;
  std::array<std::uint32_t, reach> codes;
  std::array<std::uint32_t, reach> ends;
  std::uint32_t known = 1;
  ends[0] = length;
  const std::uint32_t most = std::min(longestContraction_, reach);
  while (known < most && ends[known - 1] < left) {
    const Unit unit = unitAt(s + ends[known - 1], left - ends[known - 1]);
    if (unit.code >= illFormed) break;
    codes[known] = unit.code;
    ends[known] = ends[known - 1] + unit.length;
    ++known;
  }
  const PrimaryWeights::Contraction* best = nullptr;
  for (std::uint32_t i = special.firstContraction; i < special.endContraction; ++i) {
    const PrimaryWeights::Contraction& contraction = contractions_[i];
    const std::uint32_t n = contraction.codePointCount;
    if (n > known || (best != nullptr && n <= best->codePointCount)) continue;
    const std::uint32_t* points = contractionCodePoints_.data() + contraction.codePointOffset;
    std::uint32_t k = 1;
    while (k < n && points[k] == codes[k]) ++k;
    if (k == n) best = &contraction;
  }
  if (best != nullptr) *bytes = ends[best->codePointCount - 1];
  return best;
}

CharacterWeights::Step CharacterWeights::specialStep(std::uint32_t entry, const std::uint8_t* s,
                                                     std::uint32_t length,
                                                     std::uint32_t left) const {
  const Special& special = specials_[entry & valueMask];
  std::uint32_t offset = special.offset;
  std::uint32_t count = special.count;
  if (special.firstContraction != special.endContraction) {
    const PrimaryWeights::Contraction* match = longestMatch(special, s, length, left, &length);
    if (match != nullptr) {
      offset = match->offset;
      count = match->count;
    }
  }
  if (count == 0) return {0, length, nullptr, 0};
  return {pool_[offset], length, pool_.data() + offset + 1, count - 1};
}

}  // namespace mirvo
