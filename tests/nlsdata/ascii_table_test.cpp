// The table built without locale data must be the one ICU's data gives.
#include "nlsdata/ascii_table.h"

#include <gtest/gtest.h>

#include "platform/nls/system_collate.h"

namespace mirvo::test {
namespace {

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
    ASSERT_TRUE(c.country == 1 || nlsdata::isLanguageFreeLocale(c.locale));
    ASSERT_TRUE(nlsdata::isAsciiOnlyCharset(c.charset));
    platform::CollateEnvironment environment{c.locale, c.charset};
    std::array<std::uint8_t, 256> fromLocaleData{};
    ASSERT_EQ(platform::buildSystemCollatingTable(c.country, 0, environment, fromLocaleData), 0u);
    EXPECT_EQ(nlsdata::asciiCollatingTable(), fromLocaleData);
  }
}

TEST(AsciiTable, OnlyLanguageFreeLocalesAndAsciiCharsets) {
  EXPECT_FALSE(nlsdata::isLanguageFreeLocale("de_DE.UTF-8"));
  EXPECT_FALSE(nlsdata::isLanguageFreeLocale("Ca_ES"));
  EXPECT_TRUE(nlsdata::isLanguageFreeLocale("C.utf8"));
  EXPECT_FALSE(nlsdata::isAsciiOnlyCharset("ISO-8859-1"));
  for (const char* utf8 : {"UTF-8", "utf-8", "utf8", "UTF8"}) {
    EXPECT_TRUE(nlsdata::isUtf8Charset(utf8)) << utf8;
  }
  EXPECT_TRUE(nlsdata::isAsciiOnlyCharset("us-ascii"));
  EXPECT_FALSE(nlsdata::isUtf8Charset("UTF-16"));
}

TEST(AsciiTable, LocaleNamesAreTakenApartByTheirSyntax) {
  struct Case {
    const char* name;
    const char* language;
    const char* territory;
    const char* codeset;
    const char* modifier;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "de", "DE", "UTF-8", ""}, {"sr_RS.UTF-8@latin", "sr", "RS", "UTF-8", "latin"},
      {"fi_FI@euro", "fi", "FI", "", "euro"},   {"C.utf8", "C", "", "utf8", ""},
      {"POSIX", "POSIX", "", "", ""},           {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlsdata::LocaleNameParts parts = nlsdata::splitLocaleName(c.name);
    EXPECT_EQ(parts.language, c.language);
    EXPECT_EQ(parts.territory, c.territory);
    EXPECT_EQ(parts.codeset, c.codeset);
    EXPECT_EQ(parts.modifier, c.modifier);
  }
}

}  // namespace
}  // namespace mirvo::test
