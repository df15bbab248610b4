// The table built without locale data must be the one ICU's data gives.
#include "platform/ascii_table.h"

#include <gtest/gtest.h>

#include "platform/system_collate.h"

namespace mirvo::test {
namespace {

// Checks that asciiCollatingTable equals, byte for byte, what buildSystemCollatingTable makes for
// several countries, locales and charsets, once each case has passed the checks for a
// language-free locale and an ASCII-only charset.
TEST(AsciiTable, EqualsTheTableFromLocaleData) {
  struct Case {
    std::uint32_t country;
    const char* locale;
    const char* charset;
  };
  const Case cases[] = {{0, nullptr, "ANSI_X3.4-1968"}, {0, "C", "ANSI_X3.4-1968"},
                        {0, "C.UTF-8", "UTF-8"},        {0, "POSIX", "ANSI_X3.4-1968"},
                        {1, "de_DE.UTF-8", "UTF-8"},    {1, "sv_SE.UTF-8", "UTF-8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale == nullptr ? "unset" : c.locale);
    // The locale is checked only for country 0. With country 1 the German and Swedish locales must
    // give this same table.
    ASSERT_TRUE(c.country == 1 || platform::isLanguageFreeLocale(c.locale));
    ASSERT_TRUE(platform::isAsciiOnlyCharset(c.charset));
    platform::CollateEnvironment environment{c.locale, c.charset};
    std::array<std::uint8_t, 256> fromLocaleData{};
    ASSERT_EQ(platform::buildSystemCollatingTable(c.country, 0, environment, fromLocaleData), 0u);
    EXPECT_EQ(platform::asciiCollatingTable(), fromLocaleData);
  }
}

TEST(AsciiTable, OnlyLanguageFreeLocalesAndAsciiCharsets) {
  EXPECT_FALSE(platform::isLanguageFreeLocale("de_DE.UTF-8"));
  // A leading C is not enough to make a locale language-free.
  EXPECT_FALSE(platform::isLanguageFreeLocale("Ca_ES"));
  EXPECT_TRUE(platform::isLanguageFreeLocale("C.utf8"));
  EXPECT_FALSE(platform::isAsciiOnlyCharset("ISO-8859-1"));
}

}  // namespace
}  // namespace mirvo::test
