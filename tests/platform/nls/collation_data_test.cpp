// The collation data file: its layout read back, refused when damaged, and
// the file of the build holding exactly what ICU builds.
#include "platform/nls/collation_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/nls/country_table.h"
#include "platform/nls/system_collate.h"

namespace mirvo::platform {
namespace {

SystemCollation sample(std::uint8_t seed, bool utf8) {
  SystemCollation collation;
  for (std::size_t b = 0; b < 256; ++b) collation.table[b] = static_cast<std::uint8_t>(b ^ seed);
  if (utf8) {
    collation.characters.utf8 = true;
    collation.characters.blockSize = 3;
    collation.characters.exceptions = {{'a', 'A'}, {0xE4, 'A' + seed % 3u}, {0x1F600, '$'}};
  }
  return collation;
}

TEST(CollationData, WrittenTablesAreReadBackAndSharedWhenEqual) {
  const std::vector<CollationDataEntry> entries = {{49, 850, sample(1, false)},
                                                   {49, 65001, sample(2, true)},
                                                   {43, 850, sample(1, false)},
                                                   {43, 65001, sample(2, true)},
                                                   {46, 65001, sample(4, true)}};
  const std::vector<std::uint8_t> file = makeCollationData(entries);
  for (const CollationDataEntry& entry : entries) {
    SystemCollation found;
    ASSERT_TRUE(findCollation(file, entry.country, entry.codePage, found));
    EXPECT_TRUE(found == entry.collation) << entry.country << "," << entry.codePage;
  }
  SystemCollation untouched = sample(9, true);
  EXPECT_FALSE(findCollation(file, 49, 437, untouched));
  EXPECT_TRUE(untouched == sample(9, true));
  // Three tables and two sets of weights (three runs of one code point
  // each) are stored, the rest are shared.
  EXPECT_EQ(file.size(), 16 + 5 * 16 + 3 * 256 + 2 * (12 + 3 * 8 + 3 * 2 + 2u));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = collationDataPairs(file);
  ASSERT_EQ(pairs.size(), entries.size());
  EXPECT_EQ(pairs[4], std::make_pair(46u, 65001u));
}

TEST(CollationData, DamagedFilesAreNotUsed) {
  const std::vector<std::uint8_t> good = makeCollationData({{49, 65001, sample(2, true)}});
  auto setWord = [](std::vector<std::uint8_t> file, std::size_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i)
      file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    return file;
  };
  const std::size_t characters = 16 + 16 + 256;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"other magic", setWord(good, 4, 0)},
      {"size field wrong", setWord(good, 12, static_cast<std::uint32_t>(good.size() + 1))},
      {"entries beyond the end", setWord(good, 8, 0x10000000)},
      {"table beyond the end",
       setWord(good, 16 + 8, static_cast<std::uint32_t>(good.size() - 255))},
      {"weights beyond the end", setWord(good, 16 + 12, 0xFFFFFFF0)},
      {"too many weights", setWord(good, characters + 8, 0x40000000)},
      {"runs short of the weights", setWord(good, characters + 4, 2)},
      {"code point beyond Unicode", setWord(good, characters + 12 + 16, 0x110000)},
      {"code points out of order", setWord(good, characters + 12 + 8, 'a')},
      {"empty run", setWord(good, characters + 12 + 4, 0)},
  };
  SystemCollation found;
  ASSERT_TRUE(findCollation(good, 49, 65001, found));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(findCollation(c.file, 49, 65001, found));
  }
}

std::vector<std::uint8_t> builtFile() {
  std::vector<std::uint8_t> bytes;
  std::FILE* in = std::fopen(MIRVO_COLLATION_DATA, "rb");
  if (in == nullptr) return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  return bytes;
}

// Every country in every listed code page that ICU can build is in the
// file, and the file holds nothing else and nothing different.
TEST(CollationData, TheBuiltFileHoldsWhatIcuBuilds) {
  const std::vector<std::uint8_t> file = builtFile();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  std::size_t expected = 0;
  for (const Country& country : countries) {
    for (std::uint32_t codePage : collationDataCodePages) {
      SCOPED_TRACE(std::to_string(country.code) + "," + std::to_string(codePage));
      SystemCollation fromIcu;
      SystemCollation fromFile;
      const bool built = buildSystemCollation(country.code, codePage, {}, fromIcu) == 0;
      ASSERT_EQ(findCollation(file, country.code, codePage, fromFile), built);
      if (!built) continue;
      ++expected;
      EXPECT_TRUE(fromFile == fromIcu);
    }
  }
  EXPECT_EQ(collationDataPairs(file).size(), expected);
}

// The current country and code page that the file is looked up by, without
// ICU, are the ones ICU itself resolves the locale to.
TEST(CollationData, CurrentLocaleResolvesAsIcuResolvesIt) {
  struct Case {
    const char* localeName;
    const char* charset;
    std::optional<std::uint32_t> country;
    std::optional<std::uint32_t> codePage;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "UTF-8", 49, 65001},
      {"de_AT.utf8", "utf8", 43, 65001},
      {"sv_SE.ISO-8859-1", "ISO-8859-1", 46, 28591},
      {"fi_FI.ISO-8859-15@euro", "ISO-8859-15", 358, 28605},
      {"ru_RU.KOI8-R", "KOI8-R", 7, 20866},
      {"uk_UA.KOI8-U", "KOI8-U", 380, 21866},
      {"ru_RU.CP1251", "CP1251", 7, 1251},
      // Names of character sets compare without case and punctuation.
      {"de_DE.utf-8", "utf-8", 49, 65001},
      {"sv_SE.iso88591", "iso88591", 46, 28591},
      {"ru_RU.koi8r", "koi8r", 7, 20866},
      {"C.UTF-8", "UTF-8", 1, 65001},
      {"sv", "ISO-8859-5", 1, 28595},
      // ICU decides these: the language is not the country's own, the
      // script is named, the character set has no number here.
      {"da_DE.UTF-8", "UTF-8", std::nullopt, 65001},
      {"sr_RS.UTF-8@latin", "UTF-8", std::nullopt, 65001},
      {"ja_JP.EUC-JP", "EUC-JP", 81, std::nullopt},
      {"de_XX.ISO-8859-99", "ISO-8859-99", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localeName);
    EXPECT_EQ(currentCountryCode(c.localeName), c.country);
    EXPECT_EQ(codePageOfCharset(c.charset), c.codePage);
    if (!c.country || !c.codePage) continue;
    SystemCollation current;
    SystemCollation numbered;
    ASSERT_EQ(buildSystemCollation(0, 0, {c.localeName, c.charset}, current), 0u);
    ASSERT_EQ(buildSystemCollation(*c.country, *c.codePage, {}, numbered), 0u);
    EXPECT_TRUE(current == numbered);
  }
}

}  // namespace
}  // namespace mirvo::platform
