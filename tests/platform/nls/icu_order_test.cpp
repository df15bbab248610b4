// The UTF-8 order against ICU itself: lines of each country's words, with
// punctuation, spaces, digits, expansions and letter pairs, sorted by the
// program's comparison over the weights of the collation data file (which
// holds what the ICU builder gives: collation_data_test), must
// come out as a stable sort by ICU's primary sort key of each line, and
// under /R as its exact reverse. So must lines of every country's letters,
// contractions and prefix rules, combining marks and kana, in composed and
// decomposed form side by side.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ulocdata.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "ordering/ordering.h"
#include "platform/nls/system_collate.h"
#include "support/built_collation_data.h"
#include "support/icu_contractions.h"
#include "support/utf8_oracle.h"

namespace mirvo::platform {
namespace {

// Builds random lines from each country's words and sorts them twice: once by index with
// std::stable_sort over ICU's primary keys, once with sortBatch over CharacterWeights made from
// buildSystemCollation. Both sides use the locale of the same country table entry. Each line's
// sequence number ties a sorted slot back to its index, so the test checks which of several equal
// lines stands at a place as well as its text. The deleter here closes the ICU collator when the
// test leaves a country, also after a failed assertion.
struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// ICU's sort key of `text` at primary strength, spaces and punctuation not
// ignored: the oracle's key.
std::string primaryKey(UCollator* collator, const std::string& text) {
  // UTF-8 never takes fewer bytes than the same text has UTF-16 units, so the byte count is room
  // enough, and the extra unit holds the terminator. "Äpfel" is 6 bytes but 5 units.
  std::vector<UChar> units(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << text;
  std::string key(4 * text.size() + 16, '\0');
  const std::int32_t size =
      ucol_getSortKey(collator, units.data(), length, reinterpret_cast<std::uint8_t*>(key.data()),
                      static_cast<std::int32_t>(key.size()));
  // The size ICU returns counts the key's closing zero byte, so that byte stays in the string. It
  // is lower than the bytes before it, and a key that is the beginning of another still sorts
  // first.
  key.resize(static_cast<std::size_t>(size));
  return key;
}

struct LocaleWords {
  std::uint32_t country;
  std::vector<std::string> words;
};

// Words of each language, with the examples its users know.
const std::vector<LocaleWords>& localeWords() {
  static const std::vector<LocaleWords> words = {
      {1,
       {"apple", "Apple", "co-op", "coop", "co\xE2\x80\x91op", "naïve", "naive", "résumé", "resume",
        "[x]", "_x", "~x", "x", "10", "9", "\xC2\xBDx", "\xE2\x82\xAC", "$"}},
      {49,
       {"Apfel", "Äpfel", "Ärger", "Birne", "Masse", "Maße", "Mase", "Maser", "Straße", "Strasse",
        "A\xCC\x88rger", "Öl", "Ol", "Übel", "Ubel", "Zebra", "50 €", "Nr.", "Nr"}},
      {46, {"Z", "Å", "Ä", "Ö", "zon", "åka", "äta", "öga", "aa", "A", "Ångström", "Vega"}},
      {45,
       {"Zealand", "Æble", "Øster", "Aalborg", "Ålborg", "Absalon", "aa", "AA", "Aa", "Ab", "zz",
        "æ", "ø", "å"}},
      {420,
       {"hrad", "chléb", "Chléb", "CHLÉB", "idea", "cesta", "čas", "řeka", "rak", "šum", "sum",
        "ch", "c", "h", "hch"}},
      {34,
       {"Nube", "Ñu", "Oso", "nada", "ñandú", "ocho", "llama", "luz", "mano", "cama", "¿qué?",
        "¡ya!"}},
      {90,
       {"I", "ı", "i", "İ", "ılık", "ilik", "İzmir", "Izmir", "çay", "cay", "şu", "su", "ğ", "g"}},
      {33,
       {"Nom : x", "Nom\xC2\xA0: y", "Nom : z", "côte", "cote", "côté", "coté", "«oui»", "\"oui\"",
        "œuvre", "oeuvre", "l'été", "l\xE2\x80\x99\xC3\xA9t\xC3\xA9"}},
      {7, {"Ель", "Ёж", "Еда", "ёлка", "елка", "Москва", "Moskva", "яма", "Яков", "айва"}},
      {30, {"άλφα", "αλφα", "ακ", "αβ", "Ωμέγα", "ωμεγα", "Βήτα", "βητα", "ς", "σ", "alpha"}},
      {36, {"cukor", "csak", "cs",   "cz", "dzsungel", "dzéta", "dz", "dzs", "gyár", "gz",
            "lyuk",  "lz",   "nyár", "nz", "szó",      "sz",    "ty", "zs",  "zsák", "zz"}},
      {48, {"łza", "lza", "mz", "ą", "ćma", "cma", "źle", "żaba", "zaba", "ńa", "na"}},
      {355, {"ll·b", "lla", "llb", "l·a", "la", "lb", "L·L", "ll", "l", "·"}},
  };
  return words;
}

// Sorts `lines` by the program's comparison over `weights`, forwards and
// under /R, and expects the stable sort by ICU's keys, `expected`, and its
// exact reverse.
void expectIcuSort(const std::vector<std::string>& lines, const std::vector<std::string>& keys,
                   const std::vector<std::size_t>& expected, const CharacterWeights& weights) {
  std::string text;
  std::vector<LineRef> slots(1);  // slot 0 is the sort's scratch slot
  for (const std::string& line : lines) {
    slots.push_back({static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint16_t>(line.size()),
                     static_cast<std::uint16_t>(slots.size())});
    text += line;
  }
  for (const bool reverse : {false, true}) {
    SortSettings settings;
    settings.reverse = reverse;
    applyDerivedSettings(settings);
    const LineOrder order(settings, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                          &weights);
    std::vector<LineRef> sorted = slots;
    sortBatch(std::span<LineRef>(sorted), order);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::size_t want = reverse ? expected[lines.size() - 1 - k] : expected[k];
      ASSERT_EQ(lines[sorted[k + 1].sequence - 1], lines[want])
          << "place " << k << (reverse ? " under /R" : "") << ", ICU key "
          << testing::PrintToString(keys[want]);
      ASSERT_EQ(sorted[k + 1].sequence - 1u, want) << "place " << k;
    }
  }
}

std::vector<std::size_t> stableOrderOf(const std::vector<std::string>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

TEST(IcuOrder, TheSortOfEachCountrysTextIsIcusStableSortByPrimaryKey) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  for (const LocaleWords& language : localeWords()) {
    const nlsdata::Country* country = nlsdata::countryByCode(language.country);
    ASSERT_NE(country, nullptr);
    SCOPED_TRACE(country->locale);
    SystemCollation collation;
    ASSERT_TRUE(nlsdata::findCollation(file, language.country, 65001, collation));
    const CharacterWeights weights(collation.characters);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(country->locale, &status));
    ASSERT_TRUE(U_SUCCESS(status));
    ucol_setStrength(collator.get(), UCOL_PRIMARY);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);

    // Lines of one to three words, with spaces or punctuation between.
    std::mt19937 random(language.country);
    const char* const joins[] = {" ", "-", ", ", "", "\xC2\xA0", "."};
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      std::string line = language.words[random() % language.words.size()];
      for (std::size_t n = random() % 3; n > 0; --n) {
        line += joins[random() % std::size(joins)];
        line += language.words[random() % language.words.size()];
      }
      lines.push_back(line);
    }
    std::vector<std::string> keys;
    for (const std::string& line : lines) keys.push_back(primaryKey(collator.get(), line));
    expectIcuSort(lines, keys, stableOrderOf(keys), weights);
  }
}

std::string utf8Of(std::span<const std::uint32_t> codePoints) {
  std::string text;
  for (const std::uint32_t c : codePoints) text += test::utf8Encode(c);
  return text;
}

// `text` in the normal form of `normalizer` (NFC or NFD).
std::string normalized(const UNormalizer2* normalizer, const std::string& text) {
  std::vector<UChar> units(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  std::vector<UChar> out(4 * units.size() + 16);
  const std::int32_t n = unorm2_normalize(normalizer, units.data(), length, out.data(),
                                          static_cast<std::int32_t>(out.size()), &status);
  std::string utf8(4 * static_cast<std::size_t>(n) + 4, '\0');
  std::int32_t bytes = 0;
  u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &bytes, out.data(), n, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << text;
  utf8.resize(static_cast<std::size_t>(bytes));
  return utf8;
}

// The pieces of a country's lines: the letters the locale's users write
// (ICU's exemplar characters), every contraction and prefix rule ICU lists
// for it, combining marks of many classes (between the parts of a
// contraction they make a discontiguous match), kana with the iteration
// and length marks, and spaces and punctuation, the middle dot among them.
std::vector<std::string> piecesOf(const UCollator* collator, const char* locale) {
  std::vector<std::string> pieces;
  // Not those with a noncharacter (ICU's marks of where a script starts),
  // which are no text.
  const auto isNoncharacter = [](std::uint32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  };
  for (const std::vector<std::uint32_t>& text : test::icuContractions(collator)) {
    if (std::none_of(text.begin(), text.end(), isNoncharacter)) pieces.push_back(utf8Of(text));
  }
  UErrorCode status = U_ZERO_ERROR;
  ULocaleData* data = ulocdata_open(locale, &status);
  if (U_SUCCESS(status)) {
    USet* letters = ulocdata_getExemplarSet(data, nullptr, USET_ADD_CASE_MAPPINGS,
                                            ULOCDATA_ES_STANDARD, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < uset_size(letters) && i < 400; ++i) {
      const UChar32 c = uset_charAt(letters, i);
      if (c >= 0) pieces.push_back(test::utf8Encode(static_cast<std::uint32_t>(c)));
    }
    uset_close(letters);
    ulocdata_close(data);
  }
  const std::uint32_t marks[] = {0x300, 0x301, 0x302, 0x303, 0x306, 0x308, 0x30A, 0x30C,  0x31B,
                                 0x323, 0x327, 0x328, 0x331, 0x345, 0x363, 0x5B7, 0x64E,  0x651,
                                 0x93C, 0x94D, 0xE38, 0xE48, 0xF71, 0xF72, 0xF80, 0x3099, 0x309A};
  for (const std::uint32_t c : marks) pieces.push_back(test::utf8Encode(c));
  for (const char* other : {"a",
                            "e",
                            "l",
                            "L",
                            "o",
                            "u",
                            "z",
                            " ",
                            "-",
                            "\xC2\xB7",
                            "\xCE\x87",
                            "\xE3\x81\x82",
                            "\xE3\x81\x8B",
                            "\xE3\x81\x8C",
                            "\xE3\x82\x9D",
                            "\xE3\x82\x9E",
                            "\xE3\x83\xBC",
                            "\xE3\x82\xAB",
                            "\xE3\x83\xBD",
                            "\xE3\x83\xBE",
                            "\xE3\x83\x83",
                            "\xE3\x83\xA3"}) {
    pieces.push_back(other);
  }
  return pieces;
}

// Lines of the pieces of `locale` (ICU's name), composed and decomposed
// side by side, sort under `collation` as ICU's keys order them.
void expectIcuSortOfPieces(const SystemCollation& collation, const char* locale,
                           std::uint32_t seed) {
  const CharacterWeights weights(collation.characters);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(locale, &status));
  ASSERT_TRUE(U_SUCCESS(status));
  ucol_setStrength(collator.get(), UCOL_PRIMARY);
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));

  const std::vector<std::string> pieces = piecesOf(collator.get(), locale);
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  std::vector<std::string> keys;
  int formsApart = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string line;
    for (std::size_t n = 1 + random() % 6; n > 0; --n) line += pieces[random() % pieces.size()];
    // The composed and the decomposed form side by side: where ICU gives
    // both one key, they keep their order. (It gives two where a composed
    // letter with a mark below meets a contraction of its letter and a
    // later mark, as Vietnamese U+1EE2 U+0302 does; the program follows
    // ICU there too.)
    for (const UNormalizer2* form : {nfc, nfd}) {
      lines.push_back(normalized(form, line));
      keys.push_back(primaryKey(collator.get(), lines.back()));
    }
    if (keys[keys.size() - 2] != keys.back()) ++formsApart;
  }
  testing::Test::RecordProperty("FormsThatIcuWeighsApart", formsApart);
  expectIcuSort(lines, keys, stableOrderOf(keys), weights);
}

// Every country's UTF-8 table, in one process: each costs far less than
// a process of its own.
TEST(IcuOrder, LinesOfContractionsMarksAndKanaSortAsIcusPrimaryKeysComposedOrNot) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  for (const nlsdata::Country& country : test::comparedCountries()) {
    SCOPED_TRACE(country.locale);
    SystemCollation collation;
    if (!nlsdata::findCollation(file, country.code, 65001, collation)) {
      ADD_FAILURE() << "not in the file";
      continue;
    }
    expectIcuSortOfPieces(collation, country.locale, country.code);
  }
}

// The same for every supported locale as the current one, by the
// collator of its own language, script and territory.
TEST(IcuOrder, LinesOfEachLocaleSortAsIcusPrimaryKeysComposedOrNot) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  for (const char* name : test::comparedLocales()) {
    SCOPED_TRACE(name);
    SystemCollation collation;
    if (!nlsdata::findLocaleCollation(file, name, 65001, collation)) {
      ADD_FAILURE() << "not in the file";
      continue;
    }
    const std::string locale = std::string(name) == "C"
                                   ? "root"
                                   : nlsdata::requestedLocale(nlsdata::parseLocaleName(name));
    expectIcuSortOfPieces(collation, locale.c_str(),
                          static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
  }
}

}  // namespace
}  // namespace mirvo::platform
