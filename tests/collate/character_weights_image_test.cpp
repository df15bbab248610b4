// The character weights' look-up as the program holds it laid out: the
// image weighs every character, contraction and ill-formed byte exactly as
// the look-up it was made from, and the image the build made is that of
// the root order in the collation data file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"
#include "support/built_collation_data.h"

namespace mirvo {
namespace {

std::string utf8Of(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The steps both take over `text`, and whether each unit may continue a
// contraction, are the same.
void expectSameWeights(const CharacterWeights& a, const CharacterWeights& b,
                       const std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::uint32_t>(text.size());
  for (std::uint32_t at = 0; at < n;) {
    const CharacterWeights::Step x = a.stepAt(s + at, n - at);
    const CharacterWeights::Step y = b.stepAt(s + at, n - at);
    ASSERT_EQ(x.weight, y.weight) << text;
    ASSERT_EQ(x.length, y.length) << text;
    ASSERT_EQ(std::vector<std::uint32_t>(x.more, x.more + x.moreCount),
              std::vector<std::uint32_t>(y.more, y.more + y.moreCount))
        << text;
    ASSERT_EQ(a.continuesAt(s + at, n - at), b.continuesAt(s + at, n - at)) << text;
    at += x.length;
  }
}

SystemCollation rootOfTheBuiltFile() {
  SystemCollation root;
  EXPECT_TRUE(nlsdata::findCollation(test::builtCollationData(), 1, 65001, root));
  return root;
}

TEST(CharacterWeightsImage, WeighsAsTheLookUpItWasMadeFrom) {
  const SystemCollation root = rootOfTheBuiltFile();
  ASSERT_TRUE(root.characters.utf8);
  const CharacterWeights built(root.characters);
  const std::vector<std::uint8_t> image = built.image();
  // A copy of the look-up over the image keeps using it.
  const std::optional<CharacterWeights> viewed(CharacterWeights::fromImage(image));
  const CharacterWeights copied = *viewed;
  for (std::uint32_t c = 0; c < 0x110000; ++c) {
    if (c == 0xD800) c = 0xE000;
    expectSameWeights(built, copied, utf8Of(c));
    if (testing::Test::HasFatalFailure()) return;
  }
  const PrimaryWeights& primary = root.characters.primary;
  for (const PrimaryWeights::Contraction& contraction : primary.contractions) {
    std::string text;
    for (std::uint32_t k = 0; k < contraction.codePointCount; ++k) {
      text += utf8Of(primary.contractionCodePoints[contraction.codePointOffset + k]);
    }
    expectSameWeights(built, copied, text + "a");
    if (testing::Test::HasFatalFailure()) return;
  }
  expectSameWeights(built, copied, "\x80\xC3\xFF\xF4\x90\xE0\x80 cut \xE2\x82");
  EXPECT_EQ(built.weightBound(), copied.weightBound());
}

TEST(CharacterWeightsImage, TheBuiltImageIsTheRootOrderOfTheBuiltFile) {
  const SystemCollation root = rootOfTheBuiltFile();
  const std::vector<std::uint8_t> held = test::builtFile(MIRVO_ROOT_WEIGHTS);
  ASSERT_FALSE(held.empty()) << MIRVO_ROOT_WEIGHTS;
  EXPECT_TRUE(held == CharacterWeights(root.characters).image());
}

}  // namespace
}  // namespace mirvo
