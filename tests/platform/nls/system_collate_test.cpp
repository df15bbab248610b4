#include "platform/nls/system_collate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unicode/uclean.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "collate/collating_table.h"
#include "platform/nls/icu_collator.h"
#include "support/side_by_side.h"
#include "support/utf8_oracle.h"

namespace mirvo::platform {
namespace {

using Table = std::array<std::uint8_t, 256>;

std::optional<Table> build(std::uint32_t country, std::uint32_t codePage,
                           const char* localeName = nullptr, const char* charset = nullptr) {
  Table table{};
  const CollateEnvironment environment{localeName, charset};
  if (buildSystemCollatingTable(country, codePage, environment, table) != 0) {
    return std::nullopt;
  }
  return table;
}

int sign(int value) { return (value > 0) - (value < 0); }

int compare(const Table& table, int a, int b) {
  return sign(int{table[static_cast<std::size_t>(a)]} - int{table[static_cast<std::size_t>(b)]});
}

// A request for a system table: the country and code page, and the locale
// and character set that 0 stands for.
struct Request {
  const char* name;
  std::uint32_t country;
  std::uint32_t codePage;
  const char* localeName;
  const char* charset;
};

TEST(SystemCollateTest, UnitedStatesCodePage437OrdersEveryPairAsTheBuiltInTable) {
  const std::optional<Table> system = build(1, 437);
  ASSERT_TRUE(system);
  // The built-in table itself is held to its rule in collating_table_test.
  const Table& builtIn = mirvo::builtInTable;
  int mismatches = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      if (compare(*system, a, b) != compare(builtIn, a, b) && ++mismatches <= 10) {
        ADD_FAILURE() << "bytes " << a << " and " << b << ": system " << int{(*system)[a]} << " vs "
                      << int{(*system)[b]} << ", built-in " << int{builtIn[a]} << " vs "
                      << int{builtIn[b]};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

enum class Relation { less, equal };

struct Pair {
  int left;
  Relation relation;
  int right;
};

struct LocaleOrderCase {
  const char* name;
  std::uint32_t country;
  std::uint32_t codePage;
  std::vector<Pair> pairs;
};

constexpr Relation lt = Relation::less;
constexpr Relation eq = Relation::equal;

// Byte values are those of the case's code page.
const LocaleOrderCase localeOrderCases[] = {
    // Ä 142, ß 225, ä 132, Ö 153, ü 129; the same bytes in 850 and 437.
    {"German 850",
     49,
     850,
     {{142, eq, 'A'},
      {225, eq, 'S'},
      {'a', eq, 'A'},
      {132, eq, 'a'},
      {153, eq, 'O'},
      {129, eq, 'U'}}},
    {"German 437", 49, 437, {{142, eq, 'A'}, {225, eq, 'S'}, {'a', eq, 'A'}, {132, eq, 'a'}}},
    // Å 143, å 134, Ä 142, Ö 153; the block still ends before '['.
    {"Swedish",
     46,
     850,
     {{'Z', lt, 143}, {143, lt, 142}, {142, lt, 153}, {134, eq, 143}, {153, lt, '['}}},
    {"Finnish", 358, 850, {{'Z', lt, 143}, {143, lt, 142}, {142, lt, 153}, {153, lt, '['}}},
    // Æ 146, æ 145, Ø 157, Å 143.
    {"Danish", 45, 850, {{'Z', lt, 146}, {146, lt, 157}, {157, lt, 143}, {145, eq, 146}}},
    {"Norwegian", 47, 850, {{'Z', lt, 146}, {146, lt, 157}, {157, lt, 143}}},
    // Ñ 165, ñ 164.
    {"Spanish", 34, 850, {{'N', lt, 165}, {165, lt, 'O'}, {164, eq, 165}}},
    // ı 141, İ 152.
    {"Turkish",
     90,
     857,
     {{'I', eq, 141}, {141, lt, 'i'}, {'i', eq, 152}, {'H', lt, 'I'}, {'i', lt, 'J'}}},
    // А 128, а 160: Russian letters join the block; for the United States
    // they are foreign and keep their byte places after ASCII.
    {"Russian 866", 7, 866, {{128, eq, 160}, {'@', lt, 128}, {128, lt, '['}, {'9', lt, 128}}},
    {"United States 866", 1, 866, {{'~', lt, 128}, {128, lt, 160}}},
    // Č 200 in windows-1250 is a letter of its own in Croatian.
    {"Croatian 1250", 385, 1250, {{'C', lt, 200}, {200, lt, 'D'}}},
    // Ž 142 and ž 158 exist in the Windows form of 1252, not in IBM's.
    {"United States 1252", 1, 1252, {{142, eq, 'Z'}, {158, eq, 'Z'}}},
    // EBCDIC: a 129, A 193, '{' 192, '@' 124, '$' 91, cent 74, '!' 90.
    // The block stands where 'A' does, and the folds find '$' where it is.
    {"United States EBCDIC 37",
     1,
     37,
     {{129, eq, 193}, {124, lt, 129}, {192, lt, 129}, {74, eq, 91}, {90, lt, 91}}},
};

TEST(SystemCollateTest, LocalesOrderTheirLetters) {
  for (const LocaleOrderCase& c : localeOrderCases) {
    SCOPED_TRACE(c.name);
    const std::optional<Table> table = build(c.country, c.codePage);
    ASSERT_TRUE(table);
    for (const Pair& p : c.pairs) {
      EXPECT_EQ(compare(*table, p.left, p.right), p.relation == lt ? -1 : 0)
          << "bytes " << p.left << " and " << p.right;
    }
  }
}

// What every table keeps: controls, digits and punctuation of ASCII in byte
// order, and the ASCII letters inside the block between '@' and '['.
void expectClassicShape(const Table& table) {
  auto isLetter = [](int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
  for (int a = 0; a < 128; ++a) {
    if (isLetter(a)) {
      EXPECT_EQ(compare(table, '@', a), -1) << "byte " << a;
      EXPECT_EQ(compare(table, a, '['), -1) << "byte " << a;
      continue;
    }
    for (int b = a + 1; b < 128; ++b) {
      if (!isLetter(b)) {
        EXPECT_EQ(compare(table, a, b), -1) << "bytes " << a << " and " << b;
      }
    }
  }
}

TEST(SystemCollateTest, EveryKnownCountryKeepsTheClassicShape) {
  // The countries the user documentation names must all be known.
  for (std::uint32_t country : {1u, 33u, 34u, 39u, 41u, 43u, 44u, 45u, 46u, 47u, 49u, 90u, 358u}) {
    EXPECT_TRUE(build(country, 850)) << "country " << country;
  }
  for (std::uint32_t country = 1; country < 1000; ++country) {
    const std::optional<Table> table = build(country, 850);
    if (!table) continue;
    SCOPED_TRACE("country " + std::to_string(country));
    expectClassicShape(*table);
  }
}

// Only bytes 0 to 127 are characters of ASCII and UTF-8; the others sort by
// value, after all of ASCII.
void expectAsciiOnly(const Table& table) {
  EXPECT_EQ(compare(table, 'a', 'A'), 0);
  EXPECT_EQ(compare(table, '~', 127), -1);
  EXPECT_EQ(compare(table, 127, 128), -1);
  for (int b = 128; b < 255; ++b) EXPECT_EQ(compare(table, b, b + 1), -1) << "byte " << b;
  expectClassicShape(table);
}

TEST(SystemCollateTest, CodePagesWhereOnlyAsciiBytesStandAlone) {
  const Request cases[] = {
      {"UTF-8 locale", 0, 0, "de_DE.UTF-8", "UTF-8"},
      {"C locale", 0, 0, "C", "ANSI_X3.4-1968"},
      {"no character set", 0, 0, "C", nullptr},
      {"empty character set", 0, 0, "C", ""},
      // GBK, which ICU knows only as cp936: its lead bytes decode to
      // nothing alone, and its one single byte above ASCII is the euro.
      {"code page 936", 86, 936, nullptr, nullptr},
  };
  for (const Request& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Table> table = build(c.country, c.codePage, c.localeName, c.charset);
    ASSERT_TRUE(table);
    expectAsciiOnly(*table);
  }
}

TEST(SystemCollateTest, CurrentCodePageOfAnEightBitLocale) {
  // ä 228 and Ä 196 in ISO-8859-1.
  const std::optional<Table> table = build(0, 0, "de_DE.ISO-8859-1", "ISO-8859-1");
  ASSERT_TRUE(table);
  EXPECT_EQ(compare(*table, 228, 'a'), 0);
  EXPECT_EQ(compare(*table, 196, 'A'), 0);
}

TEST(SystemCollateTest, CurrentCountryComesFromTheLocaleName) {
  struct Case {
    const char* localeName;
    std::uint32_t sameAsCountry;
  };
  const Case cases[] = {
      // No territory, or no locale at all: the United States.
      {nullptr, 1},
      {"C", 1},
      {"POSIX", 1},
      {"C.UTF-8", 1},
      {"sv", 1},
      {"sv.UTF-8@euro", 1},
      {"sv_SE.UTF-8", 46},
      {"sv_SE", 46},
      {"fi_FI.ISO-8859-15@euro", 358},
      // The user's language wins over the country's: Danish spoken in Germany.
      {"da_DE.UTF-8", 45},
      // A language ICU cannot collate falls back to the territory's country.
      {"xx_SE.UTF-8", 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localeName ? c.localeName : "(none)");
    const std::optional<Table> current = build(0, 850, c.localeName);
    const std::optional<Table> expected = build(c.sameAsCountry, 850);
    ASSERT_TRUE(current);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*current, *expected);
  }
}

TEST(SystemCollateTest, LocaleModifierChoosesTheScript) {
  // Č 200, Ž 142 in windows-1250. Serbian in Latin letters has both as
  // letters of their own; Serbian in Cyrillic leaves Latin letters in
  // their base order.
  const std::optional<Table> latin = build(0, 1250, "sr_RS.UTF-8@latin");
  ASSERT_TRUE(latin);
  EXPECT_EQ(compare(*latin, 'C', 200), -1);
  EXPECT_EQ(compare(*latin, 'Z', 142), -1);
  const std::optional<Table> cyrillic = build(0, 1250, "sr_RS.UTF-8");
  ASSERT_TRUE(cyrillic);
  EXPECT_EQ(compare(*cyrillic, 'C', 200), 0);
}

TEST(SystemCollateTest, UnknownCountryOrCodePageIsRefusedAndLeavesTheTable) {
  const Request cases[] = {
      {"country 999", 999, 850, nullptr, nullptr},
      {"code page 4711", 1, 4711, nullptr, nullptr},
      {"both", 999, 4711, nullptr, nullptr},
      {"current country unknown", 0, 850, "xx_ZZ.UTF-8", nullptr},
      {"current charset unknown", 1, 0, nullptr, "NO-SUCH-CHARSET"},
      // Known to the system, but not text of single bytes or UTF-8.
      {"UTF-16 (1200)", 49, 1200, nullptr, nullptr},
      {"UTF-16LE (1202)", 49, 1202, nullptr, nullptr},
      {"UTF-32 (1232)", 49, 1232, nullptr, nullptr},
      {"double-byte only (16684)", 49, 16684, nullptr, nullptr},
      {"current charset UTF-16", 1, 0, nullptr, "UTF-16"},
  };
  for (const Request& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    table.fill(0xA5);
    const CollateEnvironment environment{c.localeName, c.charset};
    EXPECT_NE(buildSystemCollatingTable(c.country, c.codePage, environment, table), 0u);
    Table untouched;
    untouched.fill(0xA5);
    EXPECT_EQ(table, untouched);
  }
}

std::optional<SystemCollation> buildCollation(std::uint32_t country, std::uint32_t codePage,
                                              const char* localeName = nullptr,
                                              const char* charset = nullptr) {
  SystemCollation collation;
  const CollateEnvironment environment{localeName, charset};
  if (buildSystemCollation(country, codePage, environment, collation) != 0) return std::nullopt;
  return collation;
}

// UTF-8 text weighs as the locale's collator weighs it at primary strength
// (the literals are UTF-8).
struct TextOrderCase {
  const char* name;
  std::uint32_t country;
  std::vector<std::pair<const char*, const char*>> ascending;  // left before right
  std::vector<std::pair<const char*, const char*>> equal;
};

const TextOrderCase textOrderCases[] = {
    {"root order",
     1,
     {{" ", "_"}, {"_", "$"}, {"$", "0"}, {"9", "a"}, {"z", "\u03B1"}},
     {{"a", "A"}, {"\u00E4", "a\u0308"}, {"x\u00A0y", "x y"}}},
    {"German",
     49,
     {{"Apfel", "\u00C4rger"}, {"\u00C4rger", "Birne"}, {"Mase", "Maser"}, {"Maser", "Masse"}},
     {{"\u00C4pfel", "Apfel"}, {"Masse", "Ma\u00DFe"}}},
    {"Swedish", 46, {{"Z", "\u00C5"}, {"\u00C5", "\u00C4"}, {"\u00C4", "\u00D6"}}, {}},
    {"Danish",
     45,
     {{"Zealand", "\u00C6ble"}, {"\u00C6ble", "\u00D8ster"}, {"\u00D8ster", "Aalborg"}},
     {{"Aalborg", "\u00C5lborg"}}},
    {"Czech", 420, {{"hrad", "chl\u00E9b"}, {"chl\u00E9b", "idea"}}, {}},
    {"Spanish", 34, {{"N", "\u00D1"}, {"\u00D1", "O"}}, {}},
    {"Turkish", 90, {{"\u0131", "i"}}, {{"I", "\u0131"}, {"i", "\u0130"}}},
    {"Russian", 7, {{"\u044F", "a"}}, {{"\u0401", "\u0415"}}},
    {"Greek", 30, {}, {{"\u03AC", "\u03B1"}}},
};

TEST(SystemCollateTest, Utf8TextWeighsAsTheLocalesCollator) {
  for (const TextOrderCase& c : textOrderCases) {
    SCOPED_TRACE(c.name);
    const std::optional<SystemCollation> collation = buildCollation(c.country, 65001);
    ASSERT_TRUE(collation);
    ASSERT_TRUE(collation->characters.utf8);
    const PrimaryWeights& primary = collation->characters.primary;
    const auto weights = [&primary](const char* text) {
      return test::utf8OracleWeights(primary, text);
    };
    for (const auto& [left, right] : c.ascending) {
      EXPECT_LT(weights(left), weights(right)) << left << " before " << right;
    }
    for (const auto& [left, right] : c.equal) {
      EXPECT_EQ(weights(left), weights(right)) << left << " equals " << right;
    }
  }
}

// With the current country, a supported UTF-8 locale takes the collator of
// its own language and territory, the root's where ICU has nothing else for
// it; a byte code page and an unlisted locale keep the territory's country.
TEST(SystemCollateTest, CurrentUtf8LocaleTakesItsOwnCollator) {
  struct Case {
    const char* localeName;
    const char* charset;
    std::uint32_t country;  // whose table it is
    std::uint32_t codePage;
  };
  const Case cases[] = {
      {"eu_ES.UTF-8", "UTF-8", 1, 65001},
      {"aa_DJ.UTF-8", "UTF-8", 1, 65001},
      {"sv_FI.UTF-8", "UTF-8", 46, 65001},
      {"fr_CA.UTF-8", "UTF-8", 2, 65001},
      {"de_DE.UTF-8", "UTF-8", 49, 65001},
      {"ca_ES.UTF-8@valencia", "UTF-8", 1, 65001},
      {"eu_ES.ISO-8859-1", "ISO-8859-1", 34, 28591},
      {"xx_ES.UTF-8", "UTF-8", 34, 65001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localeName);
    const std::optional<SystemCollation> current = buildCollation(0, 0, c.localeName, c.charset);
    const std::optional<SystemCollation> numbered = buildCollation(c.country, c.codePage);
    ASSERT_TRUE(current);
    ASSERT_TRUE(numbered);
    EXPECT_TRUE(*current == *numbered);
  }
  // Basque orders ñ as n, its country's Spanish after it.
  const std::optional<SystemCollation> basque = buildCollation(0, 0, "eu_ES.UTF-8", "UTF-8");
  ASSERT_TRUE(basque);
  EXPECT_EQ(test::utf8OracleWeights(basque->characters.primary, "\u00F1"),
            test::utf8OracleWeights(basque->characters.primary, "n"));
}

// The builder takes the weights of each code point outside a collator's
// tailored set from the root collation's, weighed once: for collators of
// every kind (the root's own, Latin letters with contractions and
// expansions, other scripts, Cyrillic with suppressed contractions, prefix
// rules, large tailorings of ideographs, and digits weighed by their
// value, which no rule tailors), the weights are those of asking the
// collator for every code point. Each walk of every code point costs about
// a third of a second, and seconds under the sanitizers, which look for
// faults of memory: so the release build holds one collator of each kind
// to it, the sanitizer build a sample that meets every path of the
// shortcut.
TEST(SystemCollateTest, WeightsFromTheRootsAreThoseOfEveryCodePointAskedFor) {
#ifdef MIRVO_SANITIZED_BUILD
  const std::vector<const char*> locales = {"cs", "sr", "ja"};
#else
  const std::vector<const char*> locales = {"root", "cs", "sv", "sr", "ar",
                                            "th",   "ja", "ko", "zh", "en@colNumeric=yes"};
#endif
  std::vector<std::string> faults(locales.size());
  test::sideBySide(locales.size(), [&](std::size_t n) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Collator collator(ucol_open(locales[n], &status));
    ucol_setStrength(collator.get(), UCOL_PRIMARY);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    PrimaryWeights fromRoot;
    PrimaryWeights asked;
    if (U_FAILURE(status) ||
        !icu::weighCollator(collator.get(), icu::Walk::tailoredOnly, fromRoot) ||
        !icu::weighCollator(collator.get(), icu::Walk::everyCodePoint, asked)) {
      faults[n] = std::string(locales[n]) + ": not weighed";
    } else if (!(fromRoot == asked)) {
      faults[n] = std::string(locales[n]) + ": weighs otherwise from the root's";
    }
  });
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

TEST(SystemCollateTest, Utf8PutsIllFormedBytesAfterEveryCharacter) {
  const std::optional<SystemCollation> collation = buildCollation(49, 65001);
  ASSERT_TRUE(collation);
  const CharacterWeights weights(collation->characters);
  const std::uint8_t highest[] = {0xF4, 0x8F, 0xBF, 0xBF};
  const std::uint8_t noncharacter[] = {0xEF, 0xBF, 0xBF};
  const std::uint8_t cut[] = {0xC3};
  const std::uint8_t stray[] = {0x80};
  const std::uint8_t top[] = {0xFF};
  EXPECT_EQ(weights.stepAt(highest, 4).length, 4u);
  EXPECT_LT(weights.stepAt(highest, 4).weight, weights.stepAt(stray, 1).weight);
  // U+FFFF has the highest weight of all characters.
  EXPECT_LT(weights.stepAt(noncharacter, 3).weight, weights.stepAt(stray, 1).weight);
  EXPECT_LT(weights.stepAt(stray, 1).weight, weights.stepAt(cut, 1).weight);
  EXPECT_LT(weights.stepAt(cut, 1).weight, weights.stepAt(top, 1).weight);
}

// The numbers users bring from other systems name the same character sets
// as the names a locale gives.
TEST(SystemCollateTest, CodePageNumbersOfOtherSystems) {
  struct Case {
    std::uint32_t codePage;
    const char* charset;
  };
  const Case cases[] = {{65001, "UTF-8"},       {1208, "UTF-8"},       {28591, "ISO-8859-1"},
                        {28592, "ISO-8859-2"},  {28595, "ISO-8859-5"}, {28599, "ISO-8859-9"},
                        {28605, "ISO-8859-15"}, {20866, "KOI8-R"},     {21866, "KOI8-U"},
                        {819, "ISO-8859-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    const std::optional<SystemCollation> numbered = buildCollation(7, c.codePage);
    const std::optional<SystemCollation> named = buildCollation(7, 0, nullptr, c.charset);
    ASSERT_TRUE(numbered);
    ASSERT_TRUE(named);
    EXPECT_TRUE(*numbered == *named);
  }
  // ISO 8859-12 was never published.
  EXPECT_FALSE(buildCollation(1, 28602));
  const std::optional<SystemCollation> koi8 = buildCollation(7, 20866);
  ASSERT_TRUE(koi8);
  // KOI8-R: а is 0xC1, А 0xE1, Ё 0xB3, Е 0xE5.
  EXPECT_EQ(compare(koi8->table, 0xC1, 0xE1), 0);
  EXPECT_EQ(compare(koi8->table, 0xB3, 0xE5), 0);
  EXPECT_FALSE(koi8->characters.utf8);
}

// ICU's own allocations, failing from the nth on.
long allocationsLeft = 0;
void* failingAlloc(const void*, std::size_t size) {
  return allocationsLeft-- > 0 ? std::malloc(size) : nullptr;
}
void* failingRealloc(const void*, void* block, std::size_t size) {
  return allocationsLeft-- > 0 ? std::realloc(block, size) : nullptr;
}
void plainFree(const void*, void* block) { std::free(block); }

// However far ICU gets before its memory runs out, the table is either
// built or the builder reports the lack of memory: never a missing table.
TEST(SystemCollateTest, IcuOutOfMemoryIsALackOfMemory) {
  std::vector<std::uint32_t> results;
  // ICU 72 itself loses the failure of its 14th and 22nd allocation here:
  // it copies a locale it could not make and goes on with a bogus one, or
  // faults. Those points are left out; the others must hold.
  for (const long n : {0L, 1L, 2L, 3L, 5L, 8L, 34L, 55L, 89L, 144L, 233L, 377L, 610L, 987L, 1597L,
                       2584L, 1000000L}) {
    const pid_t child = fork();
    if (child == 0) {
      UErrorCode status = U_ZERO_ERROR;
      allocationsLeft = n;
      u_setMemoryFunctions(nullptr, failingAlloc, failingRealloc, plainFree, &status);
      SystemCollation collation;
      _exit(U_FAILURE(status) ? 99
                              : static_cast<int>(buildSystemCollation(49, 850, {}, collation)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "after " << n << " allocations: " << status;
    results.push_back(static_cast<std::uint32_t>(WEXITSTATUS(status)));
    EXPECT_TRUE(results.back() == 0 || results.back() == errorNotEnoughMemory)
        << "after " << n << " allocations: " << results.back();
  }
  EXPECT_EQ(results.front(), errorNotEnoughMemory);
  EXPECT_EQ(results.back(), 0u);
}

}  // namespace
}  // namespace mirvo::platform
