// The weights of UTF-8 text under the system table of a UTF-8 code page.
//
// Text is cut into units from the start of its stretch: a well-formed UTF-8
// character (a Unicode scalar value in its shortest form), or else a single
// byte of an ill-formed or cut sequence. The units are weighed as the
// locale's collator weighs them at primary strength (PrimaryWeights): at
// each character the longest of the locale's contractions that starts there
// weighs as one, else the character weighs by its own weights, which may be
// none (a character the collator ignores, a combining mark) or several (an
// expansion). A prefix rule is a contraction of its prefix and the
// character it weighs. A contraction also reaches across combining marks
// to a later mark that they do not block (a discontiguous match): the
// marks it passes over then weigh by their own weights after it. A byte of
// an ill-formed sequence weighs after every character, in byte order among
// such bytes, and ends any contraction.
//
// The look-up: every code point has a 32-bit entry. ASCII entries stand in
// a table of their own; the others are found through their 256-code-point
// page, which is either stored whole or, where every code point of the
// page takes the implicit order, computed from the page's first weight.
// An entry holds a single weight (0: the character adds nothing), or names
// a `Special` that holds an expansion or the contractions that start with
// the character; a flag says whether the character can continue a
// contraction, which is what the look-ahead and the skip over equal bytes
// ask, and another whether it is a combining mark that a contraction may
// reach across.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "collate/lookup_table.h"
#include "nlsdata/system_collation.h"

namespace mirvo {

namespace utf8_detail {

// What a byte says as the first of a sequence: the length of a well-formed
// sequence that starts with it (1: none does), and the range of its second
// byte, which rules out overlong forms, surrogates and values beyond
// U+10FFFF.
struct Lead {
  std::uint8_t length;
  std::uint8_t low;
  std::uint8_t high;
};

constexpr Lead leadOf(std::uint32_t b) {
  auto lead = [](std::uint32_t length, std::uint32_t low, std::uint32_t high) {
    return Lead{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(low),
                static_cast<std::uint8_t>(high)};
  };
  if (b < 0xC2) return lead(1, 0, 0);
  if (b < 0xE0) return lead(2, 0x80, 0xBF);
  if (b < 0xF0) return lead(3, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
  if (b < 0xF5) return lead(4, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
  return lead(1, 0, 0);
}

inline constexpr std::array<Lead, 256> leads = [] {
  std::array<Lead, 256> table{};
  for (std::uint32_t b = 0; b < 256; ++b) table[b] = leadOf(b);
  return table;
}();

}  // namespace utf8_detail

namespace weighing_detail {

// The steps the weighing takes are counted only where MIRVO_COUNT_STEPS is
// defined: the tests that bound the work of a sort build the weighing and
// the sort so, in a program of their own, from these same sources. The
// program itself counts nothing.
#ifdef MIRVO_COUNT_STEPS
inline std::uint64_t stepsTaken = 0;
inline void countStep() { ++stepsTaken; }
#else
inline void countStep() {}
#endif

}  // namespace weighing_detail

class CharacterWeights {
 public:
  // What the text weighs from a unit boundary on: `weight`, the first weight
  // of the next `length` bytes (0: they add nothing), and `moreCount`
  // further weights at `more`.
  struct Step {
    std::uint32_t weight;
    std::uint32_t length;
    const std::uint32_t* more;
    std::uint32_t moreCount;
  };

  CharacterWeights() = default;
  // The weights that the program holds laid out come from there
  // (`CharacterCollation::heldSection`); all others are laid out here.
  explicit CharacterWeights(const CharacterCollation& collation);

  // The look-up as bytes, which `fromImage` uses as they stand: made at
  // build time for the program's own tables, by this same program.
  std::vector<std::uint8_t> image() const;
  // The look-up over `image` (kept by the caller), trusted as the build
  // made it; nothing but the first page of ASCII entries is copied.
  static CharacterWeights fromImage(std::span<const std::uint8_t> image);
  // The root order's look-up that the program holds, or empty when it
  // holds none (a program linked without it).
  static std::span<const std::uint8_t> builtInRootImage();

  // A locale's look-up as changes to the root order's (`root`): the pages
  // it weighs otherwise, and a map of the root's weights onto its own for
  // the pages it weighs as the root does (tailored_weights.cpp). Made at
  // build time for the program's own tables.
  std::vector<std::uint8_t> tailoredImage(const CharacterWeights& root) const;
  // The look-up over `tailored` and the root's `rootImage` (both kept by the
  // caller), trusted as the build made them: only the page directory is
  // copied, and each page is made from the stored ones when the text first
  // meets it.
  static CharacterWeights fromTailoredImage(std::span<const std::uint8_t> rootImage,
                                            std::span<const std::uint8_t> tailored);
  // The images of tailored look-ups, each under the number of the section
  // of the program's own collation data that completes its weights, and the
  // root order's section, as one block that heldSections and held read.
  static std::vector<std::uint8_t> tailoredImages(
      std::uint32_t rootSection,
      const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& images);
  // The sections whose weights the program holds laid out: the root
  // order's and the tailorings'; empty when it holds none.
  static std::vector<std::uint32_t> heldSections();
  // The look-up of one of them; nothing for another number.
  static std::optional<CharacterWeights> held(std::uint32_t section);
  // The same over images kept by the caller.
  static std::vector<std::uint32_t> heldSections(std::span<const std::uint8_t> rootImage,
                                                 std::span<const std::uint8_t> tailoredImages);
  static std::optional<CharacterWeights> held(std::span<const std::uint8_t> rootImage,
                                              std::span<const std::uint8_t> tailoredImages,
                                              std::uint32_t section);

  // The length of the unit that starts at `s`, where `left` (at least 1)
  // bytes of the stretch remain: 1 for ASCII and for a byte of an
  // ill-formed sequence, which includes a sequence that does not fit.
  static std::uint32_t lengthAt(const std::uint8_t* s, std::uint32_t left) {
    const utf8_detail::Lead lead = utf8_detail::leads[s[0]];
    if (lead.length == 1 || left < lead.length || s[1] < lead.low || s[1] > lead.high) return 1;
    for (std::uint32_t i = 2; i < lead.length; ++i) {
      if ((s[i] & 0xC0) != 0x80) return 1;
    }
    return lead.length;
  }

  // The unit at `s` (`left` at least 1): its code point, or for a byte of an
  // ill-formed sequence `illFormed` + the byte; and its length.
  struct Unit {
    std::uint32_t code;
    std::uint32_t length;
  };
  static constexpr std::uint32_t illFormed = 0x110000;
  static Unit unitAt(const std::uint8_t* s, std::uint32_t left) {
    const std::uint32_t b0 = s[0];
    if (b0 < 0x80) return {b0, 1};
    switch (lengthAt(s, left)) {
      case 2:
        return {((b0 & 0x1F) << 6) | (s[1] & 0x3Fu), 2};
      case 3:
        return {((b0 & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu), 3};
      case 4:
        return {
            ((b0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu),
            4};
      default:
        return {illFormed + b0, 1};
    }
  }

  // The weights of the text at `s`, a unit boundary, where `left` (at least
  // 1) bytes of the stretch remain: one decoder step, and a look-ahead only
  // where the character starts a contraction.
  Step stepAt(const std::uint8_t* s, std::uint32_t left) const {
    weighing_detail::countStep();
    const std::uint32_t b0 = s[0];
    std::uint32_t entry;
    std::uint32_t length = 1;
    if (b0 < 0x80) {
      entry = ascii_[b0];
    } else {
      const Unit unit = unitAt(s, left);
      if (unit.code >= illFormed) return {weightLimit_ + b0, 1, nullptr, 0};
      entry = entryOf(unit.code);
      length = unit.length;
    }
    if ((entry & specialFlag) == 0) return {entry & valueMask, length, nullptr, 0};
    return specialStep(entry, s, length, left);
  }

  // The weight of the ASCII character `b` where a step starts with it and
  // it starts no contraction, so that it weighs alone whatever follows (0:
  // it adds nothing); otherwise `notAlone`. The weighing of long texts
  // takes these without a step.
  static constexpr std::uint32_t notAlone = 0xFFFFFFFFu;
  std::uint32_t asciiAlone(std::uint8_t b) const {
    const std::uint32_t entry = ascii_[b];
    return (entry & specialFlag) == 0 ? entry & valueMask : notAlone;
  }
  // The same for the two-byte character of lead byte `b0` and next byte
  // `b1` (a well-formed sequence, b0 from 0xC2 to 0xDF): Latin letters with
  // marks, Greek, Cyrillic and others. A page of a tailored look-up that is
  // not yet made gives `notAlone`, so that the step makes it.
  std::uint32_t pairAlone(std::uint8_t b0, std::uint8_t b1) const {
    const std::uint32_t entry = entryOf((b0 & 0x1Fu) << 6 | (b1 & 0x3Fu));
    return (entry & specialFlag) == 0 ? entry & valueMask : notAlone;
  }

  // True when the unit at `s` (`left` bytes remain, none at the end of the
  // stretch) is a character that can stand after the first of a
  // contraction; where it cannot, a unit boundary of the text is one of its
  // weighing too, whatever came before.
  bool continuesAt(const std::uint8_t* s, std::uint32_t left) const {
    if (left == 0 || !hasContractions_) return false;
    if (s[0] < 0x80) return (ascii_[s[0]] & continuesFlag) != 0;
    const Unit unit = unitAt(s, left);
    return unit.code < illFormed && (entryAt(unit.code) & continuesFlag) != 0;
  }

  // Above every weight.
  std::uint32_t weightBound() const { return weightLimit_ + 256; }

 private:
  static constexpr std::uint32_t specialFlag = 1u << 31;
  static constexpr std::uint32_t continuesFlag = 1u << 30;
  static constexpr std::uint32_t nonStarterFlag = 1u << 29;
  static constexpr std::uint32_t valueMask = nonStarterFlag - 1;
  static_assert(largestWeightLimit + 255 <= valueMask,
                "every weight and every ill-formed byte's weight fits below the flags");
  static constexpr std::uint32_t pageCount = 0x1100;
  static constexpr std::uint32_t storedPage = 1u << 31;  // in `pages_`

  // A character with other than one weight, or one that starts a
  // contraction.
  struct Special {
    std::uint32_t offset;  // its own weights, in `pool_`
    std::uint32_t count;
    std::uint32_t firstContraction;  // those that start with it, in `contractions_`
    std::uint32_t endContraction;
  };

  std::uint32_t entryOf(std::uint32_t codePoint) const {
    const std::uint32_t page = pages_[codePoint >> 8];
    if ((page & storedPage) != 0)
      return stored_[std::size_t{page & ~storedPage} * 256 + (codePoint & 0xFFu)];
    return page + (codePoint & 0xFFu);
  }
  // In a tailored look-up, every entry of a page not yet made: a special
  // that no look-up has, with every flag, so that each path that asks an
  // entry more than its weight makes the page first.
  static constexpr std::uint32_t unmadeEntry =
      specialFlag | continuesFlag | nonStarterFlag | valueMask;
  // entryOf, with the code point's page made first where it is not yet.
  std::uint32_t entryAt(std::uint32_t codePoint) const {
    const std::uint32_t entry = entryOf(codePoint);
    if (entry != unmadeEntry) return entry;
    makePage(codePoint >> 8);
    return entryOf(codePoint);
  }
  // Makes page `page` of a tailored look-up (tailored_weights.cpp).
  void makePage(std::uint32_t page) const;
  struct Made;
  struct Source;
  class Tailoring;
  static std::uint32_t copySpecial(Made& into, const Source& from, std::uint32_t index,
                                   const Made* map);
  static void copyPage(Made& into, const Source& from, std::uint32_t page, const Made* map);
  Step specialStep(std::uint32_t entry, const std::uint8_t* s, std::uint32_t length,
                   std::uint32_t left) const;
  // False where the unit at `s` (`left` bytes remain) cannot carry on a
  // contraction of the character before it: the stretch ends, or it is an
  // ASCII character that continues none (a mark that a match may reach
  // across is never ASCII).
  bool mayJoin(const std::uint8_t* s, std::uint32_t left) const {
    return left != 0 && (s[0] >= 0x80 || (ascii_[s[0]] & continuesFlag) != 0);
  }
  // The most units a contraction's match reads, combining marks included.
  static constexpr std::uint32_t lookaheadReach = 64;
  class Lookahead;
  // What a contraction of `special` makes of the text that `ahead` reads:
  // its bytes and weights, or nothing (`*bytes` stays) where none matches.
  void matchContraction(const Special& special, Lookahead& ahead, std::uint32_t* bytes,
                        const std::uint32_t** weights, std::uint32_t* count) const;
  const PrimaryWeights::Contraction* longestContiguous(const Special& special,
                                                       Lookahead& ahead) const;
  // A match across combining marks: the contraction, the last unit that
  // joined it, and the units of the marks passed over before that one.
  struct AcrossMarks {
    const PrimaryWeights::Contraction* match = nullptr;
    std::uint32_t last = 0;
    std::uint32_t passedBefore = 0;
    std::array<std::uint32_t, lookaheadReach> passed;
  };
  bool extendAcrossMarks(const Special& special, Lookahead& ahead, std::uint32_t matched,
                         AcrossMarks& across) const;
  // The contraction of `special` with exactly `text`, or nullptr.
  const PrimaryWeights::Contraction* contractionOf(const Special& special,
                                                   std::span<const std::uint32_t> text) const;
  bool isExtended(const Special& special, const PrimaryWeights::Contraction* contraction) const;
  const PrimaryWeights::NonStarter& nonStarterOf(std::uint32_t codePoint) const;
  // The weights of `contraction` and then those of the marks passed over.
  void appendPassedOver(const PrimaryWeights::Contraction& contraction, const Lookahead& ahead,
                        std::span<const std::uint32_t> passed, const std::uint32_t** weights,
                        std::uint32_t* count) const;
  void build(const PrimaryWeights& primary);
  std::uint32_t& slot(std::uint32_t codePoint);
  void layOutPages(const PrimaryWeights& primary);
  void fillImplicit(const PrimaryWeights::Implicit& range);
  void fillExplicit(const PrimaryWeights::Explicit& e);
  void markContractions();
  void startContractions(std::uint32_t& entry, std::uint32_t first, std::uint32_t end);

  std::array<std::uint32_t, 128> ascii_{};
  // Per page: `storedPage` + the page's index in `stored_`, or the entry of
  // its first code point, the others following on.
  LookupTable<std::uint32_t> pages_;
  LookupTable<std::uint32_t> stored_;
  LookupTable<Special> specials_;
  LookupTable<std::uint32_t> pool_;
  LookupTable<PrimaryWeights::Contraction> contractions_;
  LookupTable<std::uint32_t> contractionCodePoints_;
  LookupTable<PrimaryWeights::NonStarter> nonStarters_;
  // The weights of discontiguous matches that pass over marks with weights
  // of their own, each set stored once, as the text meets it; a step's
  // weights point into them.
  mutable std::set<std::vector<std::uint32_t>> passedOver_;
  std::uint32_t longestContraction_ = 0;
  bool hasContractions_ = false;
  std::uint32_t weightLimit_ = 0;
  // A tailored look-up's pages as made so far, and what they are made from;
  // copies of the look-up share them (null for every other look-up).
  std::shared_ptr<Made> made_;
};

}  // namespace mirvo
