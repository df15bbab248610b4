// The primary weights of UTF-8 text as bytes: how the collation data file
// stores them, and how the national-language module hands them over.
//
// A locale's weights are stored whole (`encodePrimaryWeights`), or, since
// most locales order nearly every character as the root collation does, as
// a tailoring of the root's weights (`encodeTailoring`): a map from the
// root's weights onto the locale's, in stretches where the two go up
// together, and the code points and contractions that the map does not
// carry over. Numbers are unsigned LEB128, differences zigzag-coded; nothing
// here needs ICU.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nlsdata/primary_weights_check.h"
#include "nlsdata/system_collation.h"

namespace mirvo::nlsdata {

std::vector<std::uint8_t> encodePrimaryWeights(const PrimaryWeights& weights);
// Nothing when `bytes` are not such an encoding (which up to three zero
// bytes may follow) or describe weights out of order, out of range or not
// covering every scalar value.
std::optional<PrimaryWeights> decodePrimaryWeights(std::span<const std::uint8_t> bytes);

// `locale` as a tailoring of `root`.
std::vector<std::uint8_t> encodeTailoring(const PrimaryWeights& root, const PrimaryWeights& locale);
std::optional<PrimaryWeights> decodeTailoring(const PrimaryWeights& root,
                                              std::span<const std::uint8_t> bytes);

}  // namespace mirvo::nlsdata
