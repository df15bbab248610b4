// The hand-made UTF-8 model weighed as the program weighs, and the pieces
// of text that reach its rules, for the tests that build lines from them.
#pragma once

#include <span>

#include "collate/character_weights.h"
#include "support/utf8_oracle.h"

namespace mirvo::test {

struct WeighedModel {
  CharacterCollation collation = utf8ModelCollation();
  CharacterWeights weights{collation};
};

// The model's contractions (aa, ch, dz, dzs, a + U+0308) and their parts,
// its expansion (U+00DF), characters it ignores (U+0308, U+00AD), letters
// of other lengths and ill-formed or cut sequences; last, two marks a
// contraction reaches across (U+0323, U+0E38).
inline constexpr const char* modelPieces[] = {"a",        "A",        "aa",       "c",
                                              "h",        "ch",       "d",        "z",
                                              "dz",       "s",        "\xC3\x9F", "ss",
                                              "e",        "\xC3\xA4", "\xCC\x88", "\xC2\xAD",
                                              "\xC3\xA9", "\xC3",     "\x80",     "\xE2\x82\xAC",
                                              " ",        "-",        "\xCC\xA3", "\xE0\xB8\xB8"};

// The pieces without the marks a contraction reaches across.
inline constexpr std::span<const char* const> modelPiecesWithoutMarks{modelPieces, 22};

// -1, 0 or 1 as a comparison's result is below, at or above 0.
inline int orderSign(int c) { return (c > 0) - (c < 0); }

}  // namespace mirvo::test
