// Where the system table comes from: the ASCII table for a locale that adds
// nothing to ASCII, else the collation data file, place by place, else the
// national-language module; damaged sources are passed over, and only the
// module can tell a lack of memory.
#include "collate/system_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nlsdata/ascii_table.h"
#include "nlsdata/collation_data.h"
#include "support/fake_platform.h"
#include "support/small_primary_weights.h"

namespace mirvo::test {
namespace {

using Table = std::array<std::uint8_t, 256>;

// A table that no source builds by chance: every weight is `seed` + b.
Table markedTable(std::uint8_t seed) {
  // The cast wraps modulo 256, so seed 1 gives byte 0 weight 1 and byte 255 weight 0. Two seeds
  // that differ modulo 256 give tables that differ at every byte, which is why comparing whole
  // tables is enough to tell which source answered.
  Table table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(seed + b);
  }
  return table;
}

const Table fileTable = markedTable(1);
const Table otherFileTable = markedTable(2);
const Table moduleTable = markedTable(3);

// The double's files map paths to strings, so the byte vector is copied into one byte for byte,
// zero bytes included.
std::string dataFileOf(const std::vector<nlsdata::CollationDataEntry>& entries) {
  const std::vector<std::uint8_t> bytes = nlsdata::makeCollationData(entries);
  return {bytes.begin(), bytes.end()};
}

// A file with country 49 in code pages 850 and ISO-8859-1, and country 1
// in 437.
std::string dataFile() {
  SystemCollation german;
  german.table = fileTable;
  SystemCollation latin1;
  latin1.table = otherFileTable;
  // The same table is stored under two pairs, so 49 with 850 and 1 with 437 both count as
  // `From::file`, while 49 with 28591 is told apart as `From::otherFile`. A test that needs a pair
  // this file lacks can use 49 with 437, or country 46.
  return dataFileOf({{49, 850, german, {}}, {49, 28591, latin1, {}}, {1, 437, german, {}}});
}

constexpr const char* installed = "/usr/lib/mirvo/mirvo-collate.dat";
constexpr const char* beside = "/opt/mirvo/bin/mirvo-collate.dat";

// The double with the data file at its second place, and a module that
// builds `moduleTable` for every pair.
void prepare(FakePlatform& os) {
  os.files[installed] = dataFile();
  // The order is the search order. With a file at `installed` alone, each lookup that reaches the
  // file must first get past a place that has none.
  os.collationDataPlaces = {beside, installed};
  // The module answers whatever pair it is asked for, so a lookup that wrongly skips the file
  // still succeeds and shows up as `moduleTable` in the comparison, not as an error.
  os.collate = [](std::uint32_t, std::uint32_t, Table& table) {
    table = moduleTable;
    return noError;
  };
}

long callsOf(const FakePlatform& os, Service service) {
  return std::count(os.calls.begin(), os.calls.end(), service);
}

enum class From { ascii, file, otherFile, module };

TEST(SystemTable, TheFirstSourceThatHoldsThePairGivesIt) {
  struct Case {
    const char* name;
    std::uint32_t country;
    std::uint32_t codePage;
    const char* lang;  // LANG, or nullptr
    const char* charset;
    From from;
  };
  // A 0 stands for the current country or code page, taken from LANG and the charset. For example,
  // 0 and 0 under de_DE.ISO-8859-1 become 49 and 28591, which the file holds, whereas 0 and 850
  // under da_DE go to the module. Country 1 given outright with an ASCII charset yields the ASCII
  // table even though LANG names a language.
  const Case cases[] = {
      {"no locale, ASCII", 0, 0, nullptr, "ANSI_X3.4-1968", From::ascii},
      {"C, ASCII", 0, 0, "C", "ASCII", From::ascii},
      {"POSIX, US-ASCII", 0, 0, "POSIX", "US-ASCII", From::ascii},
      {"country 1 in a language's locale", 1, 0, "de_DE", "ANSI_X3.4-1968", From::ascii},
      {"C in UTF-8: the module's weights", 0, 0, "C.UTF-8", "UTF-8", From::module},
      {"a language: its own table", 0, 0, "de_DE", "ANSI_X3.4-1968", From::module},
      {"a code page named", 1, 437, "C", "ANSI_X3.4-1968", From::file},
      {"a byte character set", 0, 0, "C", "ISO-8859-1", From::module},
      {"the file's pair", 49, 850, "C", "UTF-8", From::file},
      {"the current pair by name", 0, 0, "de_DE.ISO-8859-1", "ISO-8859-1", From::otherFile},
      {"the current country, a code page named", 0, 28591, "de_DE", "UTF-8", From::otherFile},
      {"a pair the file lacks", 49, 437, "C", "UTF-8", From::module},
      {"a locale only ICU resolves", 0, 850, "da_DE", "UTF-8", From::module},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new double for each row starts the call record afresh, so the counts below belong to this
    // one lookup.
    FakePlatform os;
    prepare(os);
    if (c.lang != nullptr) os.environment["LANG"] = c.lang;
    os.charset = c.charset;
    SystemCollation collation;
    ASSERT_EQ(findSystemTable(os, c.country, c.codePage, collation), noError);
    const Table expected = c.from == From::ascii       ? nlsdata::asciiCollatingTable()
                           : c.from == From::file      ? fileTable
                           : c.from == From::otherFile ? otherFileTable
                                                       : moduleTable;
    EXPECT_EQ(collation.table, expected);
    // `prepare` sets `collate` but no `characterCollate`, so the row that reaches the module under
    // UTF-8 is expected to give a plain byte table too.
    EXPECT_FALSE(collation.characters.utf8);
    // Comparing tables can't show a needless call whose answer was dropped; the count does. The
    // module is asked exactly once when it is the source and not at all otherwise.
    EXPECT_EQ(callsOf(os, Service::queryCollationModule), c.from == From::module ? 1 : 0);
    if (c.from == From::ascii) {
      EXPECT_EQ(callsOf(os, Service::openCollationData), 0);
    }
  }
}

// Each place is tried until one holds the pair sound; the file read is
// closed again, found or not.
TEST(SystemTable, TheDataFileIsLookedForPlaceByPlace) {
  SystemCollation other;
  other.table = otherFileTable;
  std::string damaged = dataFile();
  // Flipping one bit in the middle keeps the length right, so this damage has to be found from the
  // content; the row cut to 100 bytes covers a wrong length.
  damaged[damaged.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    From from;
  };
  const Case cases[] = {
      {"only the second place", {{installed, dataFile()}}, From::file},
      {"both places: the first",
       {{beside, dataFileOf({{49, 850, other, {}}})}, {installed, dataFile()}},
       From::otherFile},
      {"the first without the pair",
       {{beside, dataFileOf({{1, 437, other, {}}})}, {installed, dataFile()}},
       From::file},
      {"the first damaged", {{beside, damaged}, {installed, dataFile()}}, From::file},
      {"the first cut short",
       {{beside, dataFile().substr(0, 100)}, {installed, dataFile()}},
       From::file},
      {"neither holds it", {{beside, damaged}}, From::module},
      {"no file", {}, From::module},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    prepare(os);
    // This replaces the file that `prepare` put in place, so a path missing from the row's map
    // really is absent.
    os.files = c.files;
    SystemCollation collation;
    ASSERT_EQ(findSystemTable(os, 49, 850, collation), noError);
    EXPECT_EQ(collation.table, c.from == From::file        ? fileTable
                               : c.from == From::otherFile ? otherFileTable
                                                           : moduleTable);
    EXPECT_EQ(os.openFileCount(), 0u);
  }
}

TEST(SystemTable, TheModulesWeightsAreCheckedAndDecoded) {
  const PrimaryWeights weights = smallPrimaryWeights();
  for (const bool wellFormed : {true, false}) {
    SCOPED_TRACE(wellFormed);
    FakePlatform os;
    prepare(os);
    os.characterCollate = [&](std::uint32_t, std::uint32_t, CharacterCollation& characters) {
      characters.utf8 = true;
      // When not well formed, the answer still claims UTF-8 and reports `noError` but leaves the
      // weights empty, so the refusal has to come from checking the answer, not from the module's
      // return code.
      if (wellFormed) characters.primary = weights;
      return noError;
    };
    SystemCollation collation;
    // A recognisable table is put in beforehand, so the failing case can show that a refused
    // answer left it untouched.
    collation.table = fileTable;
    const ApiRet rc = findSystemTable(os, 45, 65001, collation);
    if (wellFormed) {
      ASSERT_EQ(rc, noError);
      EXPECT_EQ(collation.table, moduleTable);
      EXPECT_TRUE(collation.characters.utf8);
      EXPECT_EQ(collation.characters.primary, weights);
    } else {
      // A UTF-8 table is its weights: without them there is none.
      TableSearch search;
      // The lookup is repeated with a search record, since the first call passed none; both have
      // to fail, and the table is compared after the second.
      EXPECT_NE(findSystemTable(os, 45, 65001, collation, &search), noError);
      EXPECT_TRUE(search.moduleAnswerRefused);
      EXPECT_NE(rc, noError);
      EXPECT_NE(rc, errorNotEnoughMemory);
      EXPECT_EQ(collation.table, fileTable);
    }
  }
}

// The module's failure is the answer, and leaves the table as it was.
TEST(SystemTable, TheModulesErrorStandsWhenNoSourceHoldsThePair) {
  for (const ApiRet error : {errorNotEnoughMemory, errorGeneral, errorFileNotFound}) {
    SCOPED_TRACE(error);
    FakePlatform os;
    prepare(os);
    // Country 46 is in no entry of the data file, so the search passes the file and ends at this
    // error. `errorFileNotFound` is among the values so that a module's own code is handed on even
    // where it resembles a missing data file.
    os.collate = [error](std::uint32_t, std::uint32_t, Table&) { return error; };
    SystemCollation collation;
    collation.table = fileTable;
    EXPECT_EQ(findSystemTable(os, 46, 850, collation), error);
    EXPECT_EQ(collation.table, fileTable);
  }
}

// When no source holds the pair, the search says what 0 stood for, which
// sources were searched by a stored pair, how far the data file got at its
// best place, and what the module answered.
TEST(SystemTable, TheSearchSaysWhyNoSourceHeldThePair) {
  // The size that the header gives, changed: the file is refused whole.
  std::string damaged = dataFile();
  damaged[9] ^= 1;
  using Stored = TableSearch::Stored;
  using DataFile = TableSearch::DataFile;
  struct Case {
    const char* name;
    std::uint32_t country;
    std::uint32_t codePage;
    std::string lang;
    std::string charset;
    std::map<std::string, std::string> files;
    std::vector<FaultRule> faults;
    Stored stored;
    DataFile dataFile;
  };
  // Where the pair can't be worked out, as in the last two rows, the file is not searched by it,
  // so `dataFile` stays `missing` although `installed` holds a sound file. In the row with two
  // places, `lacksPair` from the first outranks `refused` from the second, so a later place
  // doesn't overwrite a better result.
  const Case cases[] = {
      {"no file", 46, 850, "C", "UTF-8", {}, {}, Stored::searched, DataFile::missing},
      {"a file without the pair",
       46,
       850,
       "C",
       "UTF-8",
       {{installed, dataFile()}},
       {},
       Stored::searched,
       DataFile::lacksPair},
      {"a damaged file",
       46,
       850,
       "C",
       "UTF-8",
       {{beside, damaged}},
       {},
       Stored::searched,
       DataFile::refused},
      {"the furthest place counts",
       46,
       850,
       "C",
       "UTF-8",
       {{beside, dataFile()}, {installed, damaged}},
       {},
       Stored::searched,
       DataFile::lacksPair},
      {"a file over the largest size",
       46,
       850,
       "C",
       "UTF-8",
       {{beside, std::string(nlsdata::largestCollationDataSize + 1, 'x')}},
       {},
       Stored::searched,
       DataFile::tooLarge},
      {"a file that cannot be opened",
       46,
       850,
       "C",
       "UTF-8",
       {},
       {failing(Service::openCollationData, errorAccessDenied)},
       Stored::searched,
       DataFile::unopenable},
      {"a locale only ICU resolves",
       0,
       850,
       "da_DE",
       "UTF-8",
       {{installed, dataFile()}},
       {},
       Stored::unknownLocale,
       DataFile::missing},
      {"a character set without a number",
       49,
       0,
       "de_DE.X",
       "X",
       {{installed, dataFile()}},
       {},
       Stored::unknownCharset,
       DataFile::missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    prepare(os);
    os.files = c.files;
    os.faults = c.faults;
    os.environment["LANG"] = c.lang;
    os.charset = c.charset;
    // The module fails in every row, so no lookup ends early with a table and the whole record can
    // be checked.
    os.collate = [](std::uint32_t, std::uint32_t, Table&) { return errorUnknownCountry; };
    SystemCollation collation;
    TableSearch search;
    EXPECT_EQ(findSystemTable(os, c.country, c.codePage, collation, &search), errorUnknownCountry);
    EXPECT_EQ(search.locale.name, os.environment["LANG"].c_str());
    EXPECT_EQ(std::string(search.locale.charset.data()), c.charset);
    EXPECT_EQ(search.stored, c.stored);
    EXPECT_EQ(search.dataFile, c.dataFile);
    EXPECT_EQ(search.module, errorUnknownCountry);
    // An error code from the module is not a refused answer: the flag is for an answer that came
    // with `noError` and failed the check.
    EXPECT_FALSE(search.moduleAnswerRefused);
  }
}

}  // namespace
}  // namespace mirvo::test
