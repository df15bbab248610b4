// The byte form of the primary weights: read back as written, whole and as
// a tailoring, and refused when cut short or not of the shape the
// comparison relies on.
#include "nlsdata/primary_weights_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "support/small_primary_weights.h"

namespace mirvo::nlsdata {
namespace {

using Explicit = PrimaryWeights::Explicit;
using Implicit = PrimaryWeights::Implicit;
using Contraction = PrimaryWeights::Contraction;

PrimaryWeights smallRoot() { return test::smallPrimaryWeights(); }

// The root with 'b' moved after 'c', one more contraction, and the range
// after U+0308 starting at another weight.
PrimaryWeights smallTailoring() {
  PrimaryWeights w = smallRoot();
  w.weights = {10, 13, 12, 30, 30, 14, 13};
  w.implicitWeights[3].weight = 1001;
  w.contractionCodePoints = {'a', 'a', 'c', 'h'};
  w.contractions = {{0, 2, 5, 1}, {2, 2, 6, 1}};
  return w;
}

TEST(PrimaryWeightsData, WholeAndTailoredWeightsReadBackAsWritten) {
  const PrimaryWeights root = smallRoot();
  const PrimaryWeights tailored = smallTailoring();
  ASSERT_TRUE(isWellFormed(root));
  ASSERT_TRUE(isWellFormed(tailored));
  EXPECT_EQ(decodePrimaryWeights(encodePrimaryWeights(root)), root);
  EXPECT_EQ(decodePrimaryWeights(encodePrimaryWeights(tailored)), tailored);
  EXPECT_EQ(decodeTailoring(root, encodeTailoring(root, tailored)), tailored);
  EXPECT_EQ(decodeTailoring(root, encodeTailoring(root, root)), root);
  EXPECT_EQ(decodeTailoring(tailored, encodeTailoring(tailored, root)), root);
  // The padding of a data file's section is no part of the weights.
  std::vector<std::uint8_t> padded = encodePrimaryWeights(root);
  padded.insert(padded.end(), 3, 0);
  EXPECT_EQ(decodePrimaryWeights(padded), root);
}

TEST(PrimaryWeightsData, CutOrLengthenedBytesAreRefused) {
  const PrimaryWeights root = smallRoot();
  const std::vector<std::uint8_t> bytes = encodePrimaryWeights(root);
  const std::vector<std::uint8_t> changes = encodeTailoring(root, smallTailoring());
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(decodePrimaryWeights({bytes.data(), size})) << size;
  }
  for (std::size_t size = 0; size < changes.size(); ++size) {
    EXPECT_FALSE(decodeTailoring(root, {changes.data(), size})) << size;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(1);
  EXPECT_FALSE(decodePrimaryWeights(longer));
  longer = bytes;
  longer.insert(longer.end(), 4, 0);
  EXPECT_FALSE(decodePrimaryWeights(longer));
}

// Every weight of `w` and its limit moved up by `by`.
void raiseWeights(PrimaryWeights& w, std::uint32_t by) {
  for (std::uint32_t& weight : w.weights) weight += by;
  for (Implicit& range : w.implicitWeights) range.weight += by;
  w.weightLimit += by;
}

// Each case spoils the root in one way; its encoding must not decode.
TEST(PrimaryWeightsData, WeightsOfAnotherShapeAreRefused) {
  struct Case {
    const char* name;
    std::function<void(PrimaryWeights&)> spoil;
  };
  const Case cases[] = {
      {"a gap between ranges", [](PrimaryWeights& w) { w.implicitWeights[0].last = 0x5F; }},
      {"two ranges that go on as one",
       [](PrimaryWeights& w) {
         w.implicitWeights[3].last = 0x400;
         w.implicitWeights.insert(w.implicitWeights.begin() + 4,
                                  {0x401, 0xD7FF, 1000 + (0x401 - 0x309)});
       }},
      {"overlapping ranges", [](PrimaryWeights& w) { w.implicitWeights[1].first = 0x62; }},
      {"a range over the surrogates",
       [](PrimaryWeights& w) {
         w.implicitWeights[3] = {0x309, 0xD800, 1000};
       }},
      {"a range past the last scalar value",
       [](PrimaryWeights& w) {
         w.implicitWeights.push_back({0x110000, 0x110000, 5});
       }},
      {"a weight at the limit", [](PrimaryWeights& w) { w.weights[1] = w.weightLimit; }},
      {"a range reaching the limit", [](PrimaryWeights& w) { --w.weightLimit; }},
      {"no limit", [](PrimaryWeights& w) { w.weightLimit = 0; }},
      {"a contraction of one code point",
       [](PrimaryWeights& w) { w.contractions[0].codePointCount = 1; }},
      {"a contraction of a surrogate",
       [](PrimaryWeights& w) { w.contractionCodePoints[1] = 0xDC00; }},
      {"a contraction past the last scalar value",
       [](PrimaryWeights& w) { w.contractionCodePoints[1] = 0x110000; }},
      // Weights the look-up would take for its flags, whole and above bit
      // 30 only: every weight moved up, the limit with them.
      {"weights in the top bit", [](PrimaryWeights& w) { raiseWeights(w, 0x80000000u); }},
      {"weights in bit 30", [](PrimaryWeights& w) { raiseWeights(w, 0x40000000u); }},
      {"weights in bit 29", [](PrimaryWeights& w) { raiseWeights(w, 0x20000000u); }},
      {"a limit above what the look-up holds",
       [](PrimaryWeights& w) { raiseWeights(w, largestWeightLimit + 1 - w.weightLimit); }},
      {"contractions out of order",
       [](PrimaryWeights& w) {
         w.contractionCodePoints = {'c', 'h', 'a', 'a'};
         w.contractions = {{0, 2, 5, 1}, {2, 2, 0, 1}};
       }},
      {"combining marks out of order",
       [](PrimaryWeights& w) { std::swap(w.nonStarters[0], w.nonStarters[1]); }},
      {"a combining mark twice", [](PrimaryWeights& w) { w.nonStarters[1] = w.nonStarters[0]; }},
      {"a combining mark of class 0", [](PrimaryWeights& w) { w.nonStarters[0].lead = 0; }},
      {"a combining mark past the last scalar value",
       [](PrimaryWeights& w) {
         w.nonStarters.push_back({0x110000, 230, 230});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimaryWeights spoilt = smallRoot();
    c.spoil(spoilt);
    EXPECT_FALSE(isWellFormed(spoilt));
    EXPECT_FALSE(decodePrimaryWeights(encodePrimaryWeights(spoilt)));
  }
}

// Up to the limit that the look-up holds, weights are taken.
TEST(PrimaryWeightsData, WeightsUpToTheLargestLimitAreTaken) {
  PrimaryWeights highest = smallRoot();
  raiseWeights(highest, largestWeightLimit - highest.weightLimit);
  ASSERT_EQ(highest.weightLimit, largestWeightLimit);
  EXPECT_EQ(decodePrimaryWeights(encodePrimaryWeights(highest)), highest);
}

// A tailoring whose map would carry root weights past what the program
// holds is refused before it is applied, also where the weights would wrap
// round into range.
TEST(PrimaryWeightsData, ATailoringMapOutOfRangeIsRefused) {
  const PrimaryWeights root = smallRoot();
  // Root weight 1 going to 1 changes nothing: the root itself.
  for (const std::uint32_t to : {1u, largestWeightLimit - 1, 0xFFFFFFF0u}) {
    SCOPED_TRACE(to);
    // The locale's limit, one stretch from root weight 1 to `to`, and no
    // other changes: no explicit entries, no ranges, all contractions kept,
    // none added. Weights are differences from the one before.
    const auto zigzag = [](std::int64_t d) {
      return d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1
                   : static_cast<std::uint64_t>(d) << 1;
    };
    std::vector<std::uint64_t> numbers = {
        root.weightLimit, 1, zigzag(1), zigzag(std::int64_t{to} - 1), 0, 0, 1, 1, 0};
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t n : numbers) {
      for (; n >= 0x80; n >>= 7) bytes.push_back(static_cast<std::uint8_t>(n | 0x80));
      bytes.push_back(static_cast<std::uint8_t>(n));
    }
    if (to == 1) {
      EXPECT_EQ(decodeTailoring(root, bytes), root);
    } else {
      EXPECT_FALSE(decodeTailoring(root, bytes));
    }
  }
}

}  // namespace
}  // namespace mirvo::nlsdata
