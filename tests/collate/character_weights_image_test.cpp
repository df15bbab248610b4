// The character weights' look-up as the program holds it laid out: the
// image weighs every character, contraction and ill-formed byte exactly as
// the look-up it was made from, and the image the build made is that of
// the root order in the collation data file. Each tailored look-up that
// the build made weighs as the look-up built from the locale's weights in
// that file, whatever order the text meets its pages in, and a copy made
// before any page shares them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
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

// The section that completes a locale's UTF-8 weights in the built file.
std::uint32_t completingSection(const nlsdata::CollationDataReader& file, const char* locale) {
  std::uint32_t completing = 0;
  for (const std::uint32_t n :
       file.sectionsOfLocale(locale, 65001).value_or(std::vector<std::uint32_t>{})) {
    const nlsdata::SectionKind kind = file.sections()[n].kind;
    if (kind == nlsdata::SectionKind::primaryWeights ||
        kind == nlsdata::SectionKind::primaryTailoring) {
      completing = n;
    }
  }
  return completing;
}

// The text of a contraction, and the same with a combining mark (dot
// below) after its first character, as a match across marks reads it.
std::vector<std::string> textsOf(const PrimaryWeights& primary,
                                 const PrimaryWeights::Contraction& contraction) {
  std::string text;
  std::size_t first = 0;
  for (std::uint32_t k = 0; k < contraction.codePointCount; ++k) {
    text += utf8Of(primary.contractionCodePoints[contraction.codePointOffset + k]);
    if (k == 0) first = text.size();
  }
  return {text + "a", text.substr(0, first) + "\xCC\xA3" + text.substr(first)};
}

TEST(CharacterWeightsImage, EveryTailoredOrderWeighsAsItsBuiltLookUp) {
  const std::vector<std::uint8_t> data = test::builtCollationData();
  const std::vector<std::uint8_t> root = test::builtFile(MIRVO_ROOT_WEIGHTS);
  const std::vector<std::uint8_t> tailored = test::builtFile(MIRVO_TAILORED_WEIGHTS);
  const std::vector<std::uint32_t> sections = CharacterWeights::heldSections(root, tailored);
  ASSERT_GT(sections.size(), 1u) << MIRVO_TAILORED_WEIGHTS;
  nlsdata::CollationDataReader file;
  ASSERT_TRUE(file.openTrusted(data));
  std::set<std::uint32_t> done = {sections[0]};
  for (const char* locale : test::comparedLocales()) {
    const std::uint32_t section = completingSection(file, locale);
    if (!done.insert(section).second) continue;
    SCOPED_TRACE(locale);
    SystemCollation collation;
    ASSERT_TRUE(nlsdata::findLocaleCollation(file, locale, 65001, collation));
    const CharacterWeights built(collation.characters);
    const std::optional<CharacterWeights> held = CharacterWeights::held(root, tailored, section);
    ASSERT_TRUE(held);
    // A copy taken before any page is made meets the pages from the top
    // down, the look-up itself from the bottom up.
    const CharacterWeights copy = *held;
    for (std::uint32_t c = 0x10FFFF; c >= 0x10000; c -= 0x101) {
      expectSameWeights(built, copy, utf8Of(c));
      if (testing::Test::HasFatalFailure()) return;
    }
    for (std::uint32_t c = 0; c < 0x110000; ++c) {
      if (c == 0xD800) c = 0xE000;
      expectSameWeights(built, *held, utf8Of(c));
      if (testing::Test::HasFatalFailure()) return;
    }
    for (const PrimaryWeights::Contraction& contraction :
         collation.characters.primary.contractions) {
      for (const std::string& text : textsOf(collation.characters.primary, contraction)) {
        expectSameWeights(built, copy, text);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    expectSameWeights(built, *held, "\x80\xC3\xFF\xF4\x90\xE0\x80 cut \xE2\x82");
    EXPECT_EQ(built.weightBound(), held->weightBound());
  }
  // With every supported locale compared, every held order is one of theirs.
  if (test::comparedLocales().size() > 100) {
    EXPECT_EQ(done.size(), sections.size());
  }
}

}  // namespace
}  // namespace mirvo
