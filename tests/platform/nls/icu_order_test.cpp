// The UTF-8 order against ICU itself: lines of each country's words, with
// punctuation, spaces, digits, expansions and letter pairs, sorted by the
// program's comparison over the weights of the collation data file (which
// holds what the ICU builder gives: collation_data_test), must
// come out as a stable sort by ICU's primary sort key of each line, and
// under /R as its exact reverse.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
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

namespace mirvo::platform {
namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// ICU's sort key of `text` at primary strength, spaces and punctuation not
// ignored: the oracle's key.
std::string primaryKey(UCollator* collator, const std::string& text) {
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
  };
  return words;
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
    std::vector<std::size_t> expected(lines.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      expected[i] = i;
      keys.push_back(primaryKey(collator.get(), lines[i]));
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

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
            << "place " << k << (reverse ? " under /R" : "");
        ASSERT_EQ(sorted[k + 1].sequence - 1u, want) << "place " << k;
      }
    }
  }
}

}  // namespace
}  // namespace mirvo::platform
