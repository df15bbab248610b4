// The collation data file: its layout read back, refused when damaged, and
// the file of the build holding exactly what ICU builds.
#include "nlsdata/collation_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nlsdata/country_table.h"
#include "nlsdata/primary_weights_data.h"
#include "nlsdata/supported_locales.h"
#include "platform/nls/system_collate.h"
#include "support/built_collation_data.h"
#include "support/collation_data_layout.h"
#include "support/shifted_weights.h"
#include "support/side_by_side.h"
#include "support/utf8_oracle.h"

namespace mirvo::nlsdata {
namespace {

SystemCollation sample(std::uint8_t seed, bool utf8) {
  SystemCollation collation;
  for (std::size_t b = 0; b < 256; ++b) collation.table[b] = static_cast<std::uint8_t>(b ^ seed);
  if (utf8) {
    test::PrimaryWeightsBuilder weights;
    // In code-point order, as the file keeps them.
    weights.set('a', {1});
    weights.set(0xDF, {2, 2});
    weights.set(0xE4, {1 + seed % 3u});
    weights.contract(U"aa", {3});
    collation.characters.utf8 = true;
    collation.characters.primary = weights.finish(8);
  }
  return collation;
}

TEST(CollationData, WrittenTablesAreReadBackAndSharedWhenEqual) {
  const std::vector<CollationDataEntry> entries = {{49, 850, sample(1, false), {}},
                                                   {49, 65001, sample(2, true), {}},
                                                   {43, 850, sample(1, false), {}},
                                                   {43, 65001, sample(2, true), {}},
                                                   {46, 65001, sample(4, true), {}},
                                                   {0, 65001, sample(4, true), "sv_FI"},
                                                   {0, 65001, sample(5, true), "ca_ES@valencia"}};
  const std::vector<std::uint8_t> file = makeCollationData(entries);
  for (const CollationDataEntry& entry : entries) {
    SCOPED_TRACE(entry.locale);
    SystemCollation found;
    ASSERT_TRUE(entry.locale.empty()
                    ? findCollation(file, entry.country, entry.codePage, found)
                    : findLocaleCollation(file, entry.locale, entry.codePage, found));
    EXPECT_TRUE(found == entry.collation) << entry.country << "," << entry.codePage;
  }
  SystemCollation untouched = sample(9, true);
  EXPECT_FALSE(findCollation(file, 49, 437, untouched));
  EXPECT_FALSE(findCollation(file, 0, 65001, untouched));
  EXPECT_FALSE(findLocaleCollation(file, "sv_FI", 850, untouched));
  EXPECT_FALSE(findLocaleCollation(file, "sv_SE", 65001, untouched));
  EXPECT_TRUE(untouched == sample(9, true));
  // The index, six sections (three tables; the weights of the first UTF-8
  // entry with those of seeds 4 and 5 as their changes or whole) and the
  // locales' index; the rest are shared.
  EXPECT_EQ(test::dataSectionCount(std::string(file.begin(), file.end())), 8u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = collationDataPairs(file);
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[4], std::make_pair(46u, 65001u));
  const std::vector<std::pair<std::string, std::uint32_t>> locales = collationDataLocales(file);
  ASSERT_EQ(locales.size(), 2u);
  EXPECT_EQ(locales[1], std::make_pair(std::string("ca_ES@valencia"), 65001u));
}

// The program's own tables are read where they stand, unchecked: a trusted
// reader answers as a checked one does, also where a checksum is wrong.
TEST(CollationData, TrustedTablesAnswerAsCheckedOnes) {
  const std::vector<CollationDataEntry> entries = {{49, 850, sample(1, false), {}},
                                                   {1, 65001, sample(2, true), {}},
                                                   {0, 65001, sample(4, true), "sv_FI"},
                                                   {0, 65001, sample(2, true), "de_DE"}};
  std::vector<std::uint8_t> file = makeCollationData(entries);
  CollationDataReader checked;
  ASSERT_TRUE(checked.open(file.size(), [&file](std::uint64_t at, std::span<std::uint8_t> into) {
    std::memcpy(into.data(), file.data() + at, into.size());
    return true;
  }));
  // The header's checksum, wrong: only a checked reader minds.
  file[test::dataHeaderEnd(std::string(file.begin(), file.end()))] ^= 1;
  CollationDataReader trusted;
  ASSERT_TRUE(trusted.openTrusted(file));
  EXPECT_EQ(trusted.pairs(), checked.pairs());
  EXPECT_EQ(trusted.locales(), checked.locales());
  for (const CollationDataEntry& entry : entries) {
    SCOPED_TRACE(entry.locale);
    EXPECT_EQ(trusted.sectionsOf(entry.country, entry.codePage),
              checked.sectionsOf(entry.country, entry.codePage));
    EXPECT_EQ(trusted.sectionsOfLocale(entry.locale, entry.codePage),
              checked.sectionsOfLocale(entry.locale, entry.codePage));
    SystemCollation found;
    ASSERT_TRUE(entry.locale.empty()
                    ? findCollation(trusted, entry.country, entry.codePage, found)
                    : findLocaleCollation(trusted, entry.locale, entry.codePage, found));
    EXPECT_TRUE(found == entry.collation);
  }
  EXPECT_FALSE(trusted.sectionsOf(49, 437));
  EXPECT_FALSE(trusted.sectionsOfLocale("sv_SE", 65001));
  // The weights completed by a section that the program holds laid out
  // (here the root's, country 1's UTF-8 pair's last) are not decoded;
  // others' are.
  const std::vector<std::uint32_t> held = {trusted.sectionsOf(1, 65001)->back()};
  SystemCollation found;
  ASSERT_TRUE(findLocaleCollation(trusted, "de_DE", 65001, found, held));
  EXPECT_EQ(found.characters.heldSection, held[0]);
  EXPECT_TRUE(found.characters.utf8);
  EXPECT_EQ(found.characters.primary.weightLimit, 0u);
  EXPECT_TRUE(found.table == sample(2, true).table);
  ASSERT_TRUE(findLocaleCollation(trusted, "sv_FI", 65001, found, held));
  EXPECT_TRUE(found == sample(4, true));
  // A tailoring held so is not decoded either.
  const std::vector<std::uint32_t> tailoring = {trusted.sectionsOfLocale("sv_FI", 65001)->back()};
  ASSERT_TRUE(findLocaleCollation(trusted, "sv_FI", 65001, found, tailoring));
  EXPECT_EQ(found.characters.heldSection, tailoring[0]);
  EXPECT_EQ(found.characters.primary.weightLimit, 0u);
  EXPECT_TRUE(found.table == sample(4, true).table);
}

// The locales' index is checked as the pairs' is: a file whose index names
// a section that is not a table's, or is not well-formed, is passed over.
TEST(CollationData, MalformedLocaleIndexesAreRefused) {
  const std::vector<std::uint8_t> table(256, 7);
  const std::vector<std::uint8_t> weights =
      encodePrimaryWeights(sample(2, true).characters.primary);
  struct Case {
    const char* name;
    std::string locale;
    std::vector<std::uint32_t> sections;
    bool usable;
  };
  const Case cases[] = {
      {"sound", "sv_FI", {1, 2}, true},
      {"the index named", "sv_FI", {1, 0}, false},
      {"the locales' index named", "sv_FI", {1, 3}, false},
      {"a section beyond the directory", "sv_FI", {1, 4}, false},
      {"an empty name", "", {1, 2}, false},
      {"a name of 65 letters", std::string(65, 'a'), {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollationDataWriter writer;
    writer.addSection(SectionKind::byteTable, table);
    writer.addSection(SectionKind::primaryWeights, weights);
    writer.addPair(49, 850, {1});
    writer.addLocale(c.locale, 65001, c.sections);
    const std::vector<std::uint8_t> file = writer.finish();
    SystemCollation found;
    EXPECT_EQ(findLocaleCollation(file, c.locale, 65001, found), c.usable);
    // The pairs of a file that is not sound are not used either.
    EXPECT_EQ(findCollation(file, 49, 850, found), c.usable);
  }
}

TEST(CollationData, EveryFlippedBitAndEveryCutIsRefused) {
  const std::vector<std::uint8_t> good =
      makeCollationData({{49, 65001, sample(2, true), {}}, {0, 65001, sample(3, true), "eu_ES"}});
  SystemCollation found;
  SystemCollation foundLocale;
  // Every byte belongs to the pair, to the locale or to both.
  const auto eitherFound = [&](std::span<const std::uint8_t> file) {
    const bool pair = findCollation(file, 49, 65001, found);
    return findLocaleCollation(file, "eu_ES", 65001, foundLocale) && pair;
  };
  ASSERT_TRUE(eitherFound(good));
  const SystemCollation before = found;
  const SystemCollation beforeLocale = foundLocale;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> damaged = good;
      damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_FALSE(eitherFound(damaged)) << "byte " << at << " bit " << bit;
    }
  }
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(findCollation(std::span(good).first(size), 49, 65001, found)) << size;
  }
  EXPECT_TRUE(found == before);
  EXPECT_TRUE(foundLocale == beforeLocale);
}

// Files whose checksums match but whose content is not what the reader
// can use: only a generator fault could make them, and they are refused
// all the same.
TEST(CollationData, WellSummedButMalformedFilesAreRefused) {
  const std::vector<std::uint8_t> weights =
      encodePrimaryWeights(sample(2, true).characters.primary);
  const std::vector<std::uint8_t> table(256, 7);
  struct Case {
    const char* name;
    std::vector<std::pair<SectionKind, std::vector<std::uint8_t>>> sections;
    std::vector<std::uint32_t> pairSections;  // numbers of the sections above, from 1
    bool usable;
  };
  const std::vector<Case> cases = {
      {"a table and weights",
       {{SectionKind::byteTable, table}, {SectionKind::primaryWeights, weights}},
       {1, 2},
       true},
      {"a kind this reader does not know",
       {{SectionKind::byteTable, table},
        {static_cast<SectionKind>(99), {1, 2, 3, 4}},
        {SectionKind::primaryWeights, weights}},
       {1, 2, 3},
       true},
      // UTF-8 is ordered by the weights: a pair of the earlier layout, which
      // had a section of kind 3 instead, is passed over.
      {"UTF-8 without weights",
       {{SectionKind::byteTable, table}, {static_cast<SectionKind>(3), {1, 2, 3, 4}}},
       {1, 2},
       false},
      {"no table", {{SectionKind::primaryWeights, weights}}, {1}, false},
      {"two tables",
       {{SectionKind::byteTable, table},
        {SectionKind::byteTable, std::vector<std::uint8_t>(256, 8)}},
       {1, 2},
       false},
      {"a table of 260 bytes",
       {{SectionKind::byteTable, std::vector<std::uint8_t>(260, 7)}},
       {1},
       false},
      {"a section beyond the directory", {{SectionKind::byteTable, table}}, {1, 2}, false},
      {"the index named as a section", {{SectionKind::byteTable, table}}, {1, 0}, false},
      {"weights cut short",
       {{SectionKind::byteTable, table},
        {SectionKind::primaryWeights,
         std::vector<std::uint8_t>(weights.begin(), weights.begin() + weights.size() / 2)}},
       {1, 2},
       false},
      {"weights twice",
       {{SectionKind::byteTable, table},
        {SectionKind::primaryWeights, weights},
        {SectionKind::primaryWeights, weights}},
       {1, 2, 3},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollationDataWriter writer;
    for (const auto& [kind, bytes] : c.sections) writer.addSection(kind, bytes);
    writer.addPair(49, 65001, c.pairSections);
    SystemCollation found;
    EXPECT_EQ(findCollation(writer.finish(), 49, 65001, found), c.usable);
  }
}

// A checksum proves no intent: the root's weights of the built file, moved
// up into the bits that the look-up keeps for its flags and summed anew, are
// passed over; as they were, the same file is used.
TEST(CollationData, WellSummedWeightsOutOfRangeAreRefused) {
  SystemCollation root;
  ASSERT_TRUE(findCollation(test::builtCollationData(), 1, 65001, root));
  const auto fileWith = [&root](std::uint32_t by, std::uint32_t firstBy) {
    return test::fileWithShiftedWeights(root, 1, 65001, by, firstBy);
  };
  struct Case {
    const char* name;
    std::uint32_t by, firstBy;
    bool usable;
  };
  const Case cases[] = {{"as built", 0, 0, true},
                        {"in the top bit", 0x80000000u, 0x40000000u, false},
                        {"in bit 30", 0x40000000u, 0x40000000u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemCollation found;
    EXPECT_EQ(findCollation(fileWith(c.by, c.firstBy), 1, 65001, found), c.usable);
  }
}

// A file larger than any the generator writes is passed over unread,
// however sound its header; the built file is far below the bound.
TEST(CollationData, AFileLargerThanTheBoundIsPassedOverUnread) {
  EXPECT_LT(test::builtCollationData().size() * 8, largestCollationDataSize);
  for (const std::uint64_t size : {largestCollationDataSize + 1, std::uint64_t{0xFFFFFFF0u}}) {
    SCOPED_TRACE(size);
    std::uint64_t bytesRead = 0;
    CollationDataReader reader;
    EXPECT_FALSE(reader.open(size, [&](std::uint64_t, std::span<std::uint8_t> into) {
      bytesRead += into.size();
      return true;
    }));
    EXPECT_EQ(bytesRead, 0u);
  }
}

// What the file holds for `country` against what ICU builds for it in
// every listed code page: a line for each difference.
std::string countryFaults(std::span<const std::uint8_t> file, const Country& country) {
  std::string faults;
  std::vector<std::uint32_t> built;
  for (std::uint32_t codePage : collationDataCodePages) {
    const std::string pair = std::to_string(country.code) + "," + std::to_string(codePage);
    SystemCollation fromIcu;
    SystemCollation fromFile;
    const bool buildable = platform::buildSystemCollation(country.code, codePage, {}, fromIcu) == 0;
    const bool held = findCollation(file, country.code, codePage, fromFile);
    if (held != buildable) {
      faults += pair + (held ? ": held, but ICU builds none\n" : ": built by ICU, not held\n");
    } else if (buildable && !(fromFile == fromIcu)) {
      faults += pair + ": held otherwise than ICU builds it\n";
    }
    if (buildable) built.push_back(codePage);
  }
  std::vector<std::uint32_t> held;
  for (const auto& [code, codePage] : collationDataPairs(file)) {
    if (code == country.code) held.push_back(codePage);
  }
  if (held != built) faults += std::to_string(country.code) + ": other code pages held\n";
  return faults;
}

// The same for the supported `locale`'s UTF-8 table as the current locale.
std::string localeFaults(std::span<const std::uint8_t> file, const char* locale) {
  std::string name(locale);
  const std::size_t modifier = name.find('@');
  name.insert(modifier == std::string::npos ? name.size() : modifier, ".UTF-8");
  SystemCollation fromIcu;
  SystemCollation fromFile;
  if (platform::buildSystemCollation(0, 0, {name.c_str(), "UTF-8"}, fromIcu) != 0) {
    return std::string(locale) + ": ICU builds none\n";
  }
  if (!findLocaleCollation(file, locale, 65001, fromFile)) {
    return std::string(locale) + ": not held\n";
  }
  return fromFile == fromIcu ? "" : std::string(locale) + ": held otherwise than ICU builds it\n";
}

// Every country in every listed code page that ICU can build, and every
// supported locale's UTF-8 table as the current locale, is in the file as
// ICU builds it, and the file holds no other pair of the country (under
// the sanitizers, for a sample). The builder weighs each collator once in
// a process, so that the 380 countries and locales, which share about 90
// collators, cost about as much as those 90 in one process; the tables
// are built side by side.
TEST(CollationData, TheBuiltFileHoldsWhatIcuBuilds) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  const std::vector<Country> countries = test::comparedCountries();
  const std::vector<const char*> locales = test::comparedLocales();
  std::vector<std::string> faults(countries.size() + locales.size());
  test::sideBySide(faults.size(), [&](std::size_t n) {
    faults[n] = n < countries.size() ? countryFaults(file, countries[n])
                                     : localeFaults(file, locales[n - countries.size()]);
  });
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

TEST(CollationData, TheBuiltFileHoldsOnlyTheSupportedLocales) {
  std::vector<std::pair<std::string, std::uint32_t>> listed;
  for (const char* locale : supportedLocales) listed.emplace_back(locale, 65001);
  EXPECT_EQ(collationDataLocales(test::builtCollationData()), listed);
}

// Every listed locale is found by its name as the environment writes it,
// the codeset before the modifier, and in the built file the program's own
// copy walks to the same sections as a checked reader; names beside the
// list's are not found.
TEST(CollationData, SupportedLocalesAreFoundByTheirNames) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  CollationDataReader checked;
  ASSERT_TRUE(checked.open(file.size(), [&file](std::uint64_t at, std::span<std::uint8_t> into) {
    std::memcpy(into.data(), file.data() + at, into.size());
    return true;
  }));
  CollationDataReader trusted;
  ASSERT_TRUE(trusted.openTrusted(file));
  for (const std::string_view listed : supportedLocales) {
    const std::size_t at = std::min(listed.find('@'), listed.size());
    const std::string name =
        std::string(listed.substr(0, at)) + ".UTF-8" + std::string(listed.substr(at));
    EXPECT_EQ(supportedLocaleOf(name.c_str()), listed) << name;
    const auto sections = trusted.sectionsOfLocale(std::string(listed), 65001);
    EXPECT_TRUE(sections.has_value()) << listed;
    EXPECT_EQ(sections, checked.sectionsOfLocale(std::string(listed), 65001)) << listed;
  }
  for (const char* unlisted : {"", "A", "de", "de_XX.UTF-8", "de_DE@euro", "zh_CN@latin", "zu_ZA_",
                               "zz_ZZ.UTF-8", "POSIX"}) {
    EXPECT_EQ(supportedLocaleOf(unlisted), "") << unlisted;
  }
}

TEST(CollationData, TheBuiltFileHoldsOnlyKnownCountries) {
  for (const auto& [country, codePage] : collationDataPairs(test::builtCollationData())) {
    EXPECT_NE(countryByCode(country), nullptr) << country << "," << codePage;
  }
}

// The generator's checksums, recomputed from the layout: the header's over
// itself, and each section's over its bytes; every byte of the file lies in
// the header or in exactly one section.
TEST(CollationData, TheBuiltFilesChecksumsAreRecomputed) {
  EXPECT_EQ(test::crc32BitByBit("123456789", 0, 9), 0xCBF43926u);
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(dataChecksum(check), 0xCBF43926u);
  const std::vector<std::uint8_t> bytes = test::builtCollationData();
  const std::string file(bytes.begin(), bytes.end());
  ASSERT_GE(file.size(), 20u) << MIRVO_COLLATION_DATA;
  EXPECT_EQ(file.substr(0, 8), "MIRVOCD3");
  EXPECT_EQ(test::dataWordAt(file, 8), file.size());
  const std::size_t header = test::dataHeaderEnd(file);
  ASSERT_LE(header + 4, file.size());
  EXPECT_EQ(test::dataWordAt(file, header), test::crc32BitByBit(file, 0, header));
  std::size_t next = header + 4;
  for (std::size_t n = 0; n < test::dataSectionCount(file); ++n) {
    const test::DataSection section = test::dataSection(file, n);
    ASSERT_EQ(section.offset, next) << "section " << n;
    ASSERT_LE(section.offset + section.size, file.size()) << "section " << n;
    EXPECT_EQ(test::dataWordAt(file, test::dataDirectoryEntry(n) + 12),
              test::crc32BitByBit(file, section.offset, section.size))
        << "section " << n;
    next = section.offset + section.size;
  }
  EXPECT_EQ(next, file.size());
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
    ASSERT_EQ(platform::buildSystemCollation(0, 0, {c.localeName, c.charset}, current), 0u);
    ASSERT_EQ(platform::buildSystemCollation(*c.country, *c.codePage, {}, numbered), 0u);
    EXPECT_TRUE(current == numbered);
  }
}

}  // namespace
}  // namespace mirvo::nlsdata
