// The character weights' look-up as the program holds it laid out: the
// image weighs every character, contraction and ill-formed byte exactly as
// the look-up it was made from, and the image the build made is that of
// the root order in the collation data file. Each tailored look-up that
// the build made weighs as the look-up built from the locale's weights in
// that file, whatever order the text meets its pages in, and a copy made
// before any page shares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"
#include "support/built_collation_data.h"

namespace mirvo {
namespace {

// The UTF-8 bytes of a code point, without a string of their own: the
// tests weigh every code point, several times over.
class Utf8Of {
 public:
  explicit Utf8Of(std::uint32_t c) {
    if (c < 0x80) {
      add(c);
    } else if (c < 0x800) {
      add(0xC0 | (c >> 6));
      add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      add(0xE0 | (c >> 12));
      add(0x80 | ((c >> 6) & 0x3F));
      add(0x80 | (c & 0x3F));
    } else {
      add(0xF0 | (c >> 18));
      add(0x80 | ((c >> 12) & 0x3F));
      add(0x80 | ((c >> 6) & 0x3F));
      add(0x80 | (c & 0x3F));
    }
  }
  operator std::string_view() const { return {bytes_, size_}; }

 private:
  void add(std::uint32_t byte) { bytes_[size_++] = static_cast<char>(byte); }

  char bytes_[4] = {};
  std::size_t size_ = 0;
};

// Whether both take the same steps over `text`, and agree on whether each
// unit may continue a contraction; a failure shows the text and what
// differs.
::testing::AssertionResult sameWeights(const CharacterWeights& a, const CharacterWeights& b,
                                       std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::uint32_t>(text.size());
  for (std::uint32_t at = 0; at < n;) {
    const CharacterWeights::Step x = a.stepAt(s + at, n - at);
    const CharacterWeights::Step y = b.stepAt(s + at, n - at);
    const bool continuesX = a.continuesAt(s + at, n - at);
    const bool continuesY = b.continuesAt(s + at, n - at);
    if (x.weight != y.weight || x.length != y.length ||
        !std::equal(x.more, x.more + x.moreCount, y.more, y.more + y.moreCount) ||
        continuesX != continuesY) {
      return ::testing::AssertionFailure()
             << "at byte " << at << " of \"" << std::string(text) << "\": weight " << x.weight
             << " against " << y.weight << ", length " << x.length << " against " << y.length
             << ", " << x.moreCount << " more weights against " << y.moreCount
             << (continuesX != continuesY ? ", and only one may continue a contraction" : "");
    }
    at += x.length;
  }
  return ::testing::AssertionSuccess();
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
    ASSERT_TRUE(sameWeights(built, copied, Utf8Of(c)));
  }
  const PrimaryWeights& primary = root.characters.primary;
  for (const PrimaryWeights::Contraction& contraction : primary.contractions) {
    std::string text;
    for (std::uint32_t k = 0; k < contraction.codePointCount; ++k) {
      text += Utf8Of(primary.contractionCodePoints[contraction.codePointOffset + k]);
    }
    ASSERT_TRUE(sameWeights(built, copied, text + "a"));
  }
  EXPECT_TRUE(sameWeights(built, copied, "\x80\xC3\xFF\xF4\x90\xE0\x80 cut \xE2\x82"));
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
    text += Utf8Of(primary.contractionCodePoints[contraction.codePointOffset + k]);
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
      ASSERT_TRUE(sameWeights(built, copy, Utf8Of(c)));
    }
    for (std::uint32_t c = 0; c < 0x110000; ++c) {
      if (c == 0xD800) c = 0xE000;
      ASSERT_TRUE(sameWeights(built, *held, Utf8Of(c)));
    }
    for (const PrimaryWeights::Contraction& contraction :
         collation.characters.primary.contractions) {
      for (const std::string& text : textsOf(collation.characters.primary, contraction)) {
        ASSERT_TRUE(sameWeights(built, copy, text));
      }
    }
    EXPECT_TRUE(sameWeights(built, *held, "\x80\xC3\xFF\xF4\x90\xE0\x80 cut \xE2\x82"));
    EXPECT_EQ(built.weightBound(), held->weightBound());
  }
  // With every supported locale compared, every held order is one of theirs.
  if (test::comparedLocales().size() > 100) {
    EXPECT_EQ(done.size(), sections.size());
  }
}

}  // namespace
}  // namespace mirvo
