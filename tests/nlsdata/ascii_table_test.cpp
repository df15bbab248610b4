// Where the system table is the one built without locale data, and that
// it is the one ICU's data gives there.
#include "nlsdata/ascii_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nls/system_collate.h"

namespace mirvo::test {
namespace {

// The system tables that are the ASCII table, and some that are not.
TEST(AsciiTable, TakenForCountryOneAndLanguageFreeLocalesInAscii) {
  struct Case {
    std::uint32_t country;
    std::uint32_t codePage;
    const char* locale;
    const char* charset;
    bool ascii;
  };
  // Country 1 takes the table whatever the locale's language, while country 0 leaves it to the
  // locale: "de_DE" passes with 1 and fails with 0.
  const Case cases[] = {
      {0, 0, nullptr, "ANSI_X3.4-1968", true},
      {0, 0, "C", "ANSI_X3.4-1968", true},
      {0, 0, "POSIX", "US-ASCII", true},
      {1, 0, "de_DE", "ANSI_X3.4-1968", true},
      // UTF-8 is weighed by characters.
      {0, 0, "C.UTF-8", "UTF-8", false},
      {1, 0, "de_DE.UTF-8", "UTF-8", false},
      // A language, another country, a code page named, another charset.
      {0, 0, "de_DE", "ANSI_X3.4-1968", false},
      {49, 0, "C", "ANSI_X3.4-1968", false},
      {1, 437, "C", "ANSI_X3.4-1968", false},
      {0, 0, "C", "ISO-8859-1", false},
  };
  for (const Case& c : cases) {
    // An unset locale is a null pointer, which must not be appended to a string, so a word stands
    // in for it.
    SCOPED_TRACE(std::to_string(c.country) + "," + std::to_string(c.codePage) + " " +
                 (c.locale == nullptr ? "unset" : c.locale) + " " + c.charset);
    EXPECT_EQ(nlsdata::takesAsciiTable(c.country, c.codePage, c.locale, c.charset), c.ascii);
    // Refused cases test the decision only; the table is compared just where it would be used.
    if (!c.ascii) continue;
    platform::CollateEnvironment environment{c.locale, c.charset};
    std::array<std::uint8_t, 256> fromLocaleData{};
    // Code page 0 fits here because each accepted case has it. A failed build ends the test before
    // the zeroed array is compared.
    ASSERT_EQ(platform::buildSystemCollatingTable(c.country, 0, environment, fromLocaleData), 0u);
    EXPECT_EQ(nlsdata::asciiCollatingTable(), fromLocaleData);
  }
}

TEST(AsciiTable, OnlyLanguageFreeLocalesAndAsciiCharsets) {
  EXPECT_FALSE(nlsdata::isLanguageFreeLocale("de_DE.UTF-8"));
  // Starts with "C" but names a language, so a match on the first letter would not do.
  EXPECT_FALSE(nlsdata::isLanguageFreeLocale("Ca_ES"));
  // The codeset does not count here; it is the charset that rules out "C.UTF-8" in the test above.
  EXPECT_TRUE(nlsdata::isLanguageFreeLocale("C.utf8"));
  EXPECT_FALSE(nlsdata::isAsciiOnlyCharset("ISO-8859-1"));
  // Neither case nor the hyphen matters in the charset's name.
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
  // The parts are split at "_", "." and "@", and one that is missing comes back empty. In
  // "fi_FI@euro" the modifier directly follows the territory, so "euro" must not end up as the
  // codeset; "POSIX", with no separator, is all language.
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
