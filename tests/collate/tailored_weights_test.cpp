// The tailored look-ups that the program holds: each weighs every
// character, contraction and ill-formed byte exactly as the look-up built
// from the locale's weights in the collation data file, whatever order the
// text meets its pages in, and a copy made before any page shares them.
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
bool sameWeights(const CharacterWeights& a, const CharacterWeights& b, const std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::uint32_t>(text.size());
  for (std::uint32_t at = 0; at < n;) {
    const CharacterWeights::Step x = a.stepAt(s + at, n - at);
    const CharacterWeights::Step y = b.stepAt(s + at, n - at);
    if (x.weight != y.weight || x.length != y.length ||
        std::vector<std::uint32_t>(x.more, x.more + x.moreCount) !=
            std::vector<std::uint32_t>(y.more, y.more + y.moreCount) ||
        a.continuesAt(s + at, n - at) != b.continuesAt(s + at, n - at)) {
      return false;
    }
    at += x.length;
  }
  return true;
}

struct Held {
  std::vector<std::uint8_t> data = test::builtCollationData();
  std::vector<std::uint8_t> root = test::builtFile(MIRVO_ROOT_WEIGHTS);
  std::vector<std::uint8_t> tailored = test::builtFile(MIRVO_TAILORED_WEIGHTS);
};

const Held& held() {
  static const Held files;
  return files;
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

TEST(TailoredWeights, EveryHeldOrderWeighsAsItsBuiltLookUp) {
  const Held& files = held();
  ASSERT_FALSE(files.root.empty() || files.tailored.empty());
  const std::vector<std::uint32_t> sections =
      CharacterWeights::heldSections(files.root, files.tailored);
  ASSERT_GT(sections.size(), 1u);
  nlsdata::CollationDataReader file;
  ASSERT_TRUE(file.openTrusted(files.data));
  std::set<std::uint32_t> done = {sections[0]};
  for (const char* locale : test::comparedLocales()) {
    const std::uint32_t section = completingSection(file, locale);
    if (!done.insert(section).second) continue;
    SCOPED_TRACE(locale);
    SystemCollation collation;
    ASSERT_TRUE(nlsdata::findLocaleCollation(file, locale, 65001, collation));
    const CharacterWeights built(collation.characters);
    const std::optional<CharacterWeights> tailored =
        CharacterWeights::held(files.root, files.tailored, section);
    ASSERT_TRUE(tailored);
    // A copy taken before any page is made, and pages met from the top
    // down in the one and from the bottom up in the other.
    const CharacterWeights copy = *tailored;
    for (std::uint32_t c = 0x10FFFF; c >= 0x10000; c -= 0x101) {
      ASSERT_TRUE(sameWeights(built, copy, utf8Of(c))) << c;
    }
    for (std::uint32_t c = 0; c < 0x110000; ++c) {
      if (c == 0xD800) c = 0xE000;
      ASSERT_TRUE(sameWeights(built, *tailored, utf8Of(c))) << c;
    }
    const PrimaryWeights& primary = collation.characters.primary;
    for (const PrimaryWeights::Contraction& contraction : primary.contractions) {
      std::string text;
      for (std::uint32_t k = 0; k < contraction.codePointCount; ++k) {
        text += utf8Of(primary.contractionCodePoints[contraction.codePointOffset + k]);
      }
      ASSERT_TRUE(sameWeights(built, copy, text + "a")) << text;
      // With a combining mark (dot below) after its first, as a match
      // across marks reads it.
      const std::size_t first =
          utf8Of(primary.contractionCodePoints[contraction.codePointOffset]).size();
      ASSERT_TRUE(sameWeights(built, copy, text.substr(0, first) + "\xCC\xA3" + text.substr(first)))
          << text;
    }
    EXPECT_TRUE(sameWeights(built, *tailored, "\x80\xC3\xFF\xF4\x90\xE0\x80 cut \xE2\x82"));
    EXPECT_EQ(built.weightBound(), tailored->weightBound());
  }
  // Every held order is one of the supported locales'.
  if (test::comparedLocales().size() > 100) {
    EXPECT_EQ(done.size(), sections.size());
  }
}

}  // namespace
}  // namespace mirvo
