// The system table's data model: the byte weights of a country and code
// page, and for a UTF-8 code page the primary weights of its characters.
// The collation data file and the national-language module both hold it
// in this form, and the collating table is built from it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mirvo {

// The highest weight limit that the program holds: the look-up of the
// character weights keeps three flags above 29 bits of weight, and the 256
// ill-formed bytes weigh from the limit up. Weights from any source (the
// data file, the national-language module) above it are refused, so no
// weight can ever reach a flag.
inline constexpr std::uint32_t largestWeightLimit = (1u << 29) - 256;

// The primary weights of a locale's collator for UTF-8 text: alternate
// handling non-ignorable, the locale's script reordering applied, numbered
// densely from 1 in the collator's primary order; 0 is not a weight.
struct PrimaryWeights {
  struct Explicit {  // a code point with weights of its own
    std::uint32_t codePoint;
    std::uint32_t offset;  // into `weights`
    std::uint32_t count;   // 0: no primary weight (adds nothing); 2+: an expansion
    bool operator==(const Explicit&) const = default;
  };
  struct Implicit {  // code point c in [first, last] weighs weight + (c - first)
    std::uint32_t first, last, weight;
    bool operator==(const Implicit&) const = default;
  };
  // 2+ code points that weigh together: a contraction of the collator, or a
  // prefix rule as its prefix and the character it weighs.
  struct Contraction {
    std::uint32_t codePointOffset, codePointCount;  // into `contractionCodePoints`
    std::uint32_t offset, count;                    // into `weights`
    bool operator==(const Contraction&) const = default;
  };
  std::vector<Explicit> explicitWeights;  // ascending by code point
  // Ascending, disjoint; with the explicit ones they cover every scalar value.
  std::vector<Implicit> implicitWeights;
  std::vector<Contraction> contractions;  // ascending by their code points, lexicographically
  std::vector<std::uint32_t> contractionCodePoints;
  std::vector<std::uint32_t> weights;  // the pool
  // The code points whose canonical decomposition starts with a combining
  // mark (a lead combining class other than 0), with the classes of its
  // first and last character: what a contraction may reach across.
  struct NonStarter {
    std::uint32_t codePoint;
    std::uint16_t lead, trail;  // 16 bits, so that the record has no padding
    bool operator==(const NonStarter&) const = default;
  };
  std::vector<NonStarter> nonStarters;  // ascending by code point
  // Above every weight: an ill-formed byte b weighs weightLimit + b.
  std::uint32_t weightLimit = 0;

  bool operator==(const PrimaryWeights&) const = default;
};

// How the system table orders the text of a UTF-8 code page: by
// characters, as the locale's collator weighs them at primary strength.
struct CharacterCollation {
  bool utf8 = false;  // false: a byte code page, whose table orders the text
  PrimaryWeights primary;
  // The number of the section of the program's own collation data that
  // completes these weights (the root order's, or a locale's changes to
  // it), when the program holds them laid out for look-up and uses them as
  // they stand: `primary` is then left empty. 0: the weights are `primary`.
  std::uint32_t heldSection = 0;

  bool operator==(const CharacterCollation&) const = default;
};

// The system table of a country and code page: the byte weights, and for a
// UTF-8 code page the character weights, which then order the text.
struct SystemCollation {
  std::array<std::uint8_t, 256> table{};
  CharacterCollation characters;

  bool operator==(const SystemCollation&) const = default;
};

}  // namespace mirvo
