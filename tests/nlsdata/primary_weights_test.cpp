// The primary weights of UTF-8 text held to ICU's own comparison: for each
// locale of the collation data file, every code point with weights of its
// own, every contraction and prefix rule that ICU lists for the locale as
// the comparison weighs it, and a sample of the code points whose weights
// follow from the code point.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "platform/platform.h"
#include "support/built_collation_data.h"
#include "support/icu_contractions.h"
#include "support/utf8_oracle.h"

namespace mirvo::nlsdata {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

Collator primaryCollator(const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(locale, &status));
  if (U_FAILURE(status)) return nullptr;
  ucol_setStrength(collator.get(), UCOL_PRIMARY);
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

using Text = std::vector<UChar>;

void append(Text& text, std::uint32_t c) {
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
  text.insert(text.end(), units, units + length);
}

// A text and the weights the data gives it.
struct Weighed {
  Text text;
  std::vector<std::uint32_t> weights;
  std::string name;  // the code points, for a failure's message
};

std::string nameOf(std::span<const std::uint32_t> codePoints) {
  std::string name;
  for (const std::uint32_t c : codePoints) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s%04X", name.empty() ? "U+" : " U+", c);
    name += hex;
  }
  return name;
}

Weighed weighed(std::span<const std::uint32_t> codePoints, std::span<const std::uint32_t> weights) {
  Weighed item{{}, {weights.begin(), weights.end()}, nameOf(codePoints)};
  for (const std::uint32_t c : codePoints) append(item.text, c);
  return item;
}

int icuOrder(const UCollator* collator, const Text& a, const Text& b) {
  return ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                      static_cast<int32_t>(b.size()));
}

// The layout: the explicit and the implicit code points together are every
// scalar value once, in order, and every weight lies between 0 and the limit.
void expectWellFormed(const PrimaryWeights& primary) {
  std::uint32_t next = 0;
  std::size_t e = 0;
  std::size_t i = 0;
  const auto& explicitWeights = primary.explicitWeights;
  const auto& implicitWeights = primary.implicitWeights;
  while (e < explicitWeights.size() || i < implicitWeights.size()) {
    if (next == 0xD800) next = 0xE000;
    if (e < explicitWeights.size() && explicitWeights[e].codePoint == next) {
      ASSERT_LE(explicitWeights[e].offset + explicitWeights[e].count, primary.weights.size());
      ++next;
      ++e;
    } else {
      ASSERT_LT(i, implicitWeights.size()) << std::hex << next;
      ASSERT_EQ(implicitWeights[i].first, next) << std::hex << next;
      ASSERT_LE(implicitWeights[i].first, implicitWeights[i].last);
      ASSERT_LT(implicitWeights[i].weight + (implicitWeights[i].last - implicitWeights[i].first),
                primary.weightLimit);
      next = implicitWeights[i].last + 1;
      ++i;
    }
  }
  EXPECT_EQ(next, 0x110000u);
  for (const std::uint32_t w : primary.weights) {
    ASSERT_GT(w, 0u);
    ASSERT_LT(w, primary.weightLimit);
  }
  for (std::size_t c = 0; c < primary.contractions.size(); ++c) {
    const PrimaryWeights::Contraction& contraction = primary.contractions[c];
    ASSERT_GE(contraction.codePointCount, 2u);
    ASSERT_LE(contraction.codePointOffset + contraction.codePointCount,
              primary.contractionCodePoints.size());
    ASSERT_LE(contraction.offset + contraction.count, primary.weights.size());
  }
}

// The weights that the comparison's stepping gives `codePoints`.
std::vector<std::uint32_t> steppedWeights(const CharacterWeights& weights,
                                          std::span<const std::uint32_t> codePoints) {
  std::string text;
  for (const std::uint32_t c : codePoints) text += test::utf8Encode(c);
  std::vector<std::uint32_t> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::uint32_t at = 0; at < text.size();) {
    const CharacterWeights::Step step =
        weights.stepAt(s + at, static_cast<std::uint32_t>(text.size()) - at);
    if (step.weight != 0) out.push_back(step.weight);
    out.insert(out.end(), step.more, step.more + step.moreCount);
    at += step.length;
  }
  return out;
}

// Every code point with weights of its own, every string of `contractions`
// as the comparison weighs it, and of the implicit ranges the first, the
// last and every 97th code point.
std::vector<Weighed> itemsOf(const PrimaryWeights& primary,
                             const std::vector<std::vector<std::uint32_t>>& contractions) {
  std::vector<Weighed> items;
  const auto pool = [&](std::uint32_t offset, std::uint32_t count) {
    return std::span<const std::uint32_t>(primary.weights).subspan(offset, count);
  };
  for (const PrimaryWeights::Explicit& e : primary.explicitWeights) {
    items.push_back(weighed({&e.codePoint, 1}, pool(e.offset, e.count)));
  }
  CharacterCollation collation;
  collation.utf8 = true;
  collation.primary = primary;
  const CharacterWeights stepping(collation);
  for (const std::vector<std::uint32_t>& text : contractions) {
    items.push_back(weighed(text, steppedWeights(stepping, text)));
  }
  for (const PrimaryWeights::Implicit& range : primary.implicitWeights) {
    for (std::uint32_t c = range.first; c <= range.last; c += 97) {
      const std::uint32_t w = range.weight + (c - range.first);
      items.push_back(weighed({&c, 1}, {&w, 1}));
    }
    if ((range.last - range.first) % 97 != 0) {
      const std::uint32_t w = range.weight + (range.last - range.first);
      items.push_back(weighed({&range.last, 1}, {&w, 1}));
    }
  }
  return items;
}

// Sorted by their weights, neighbours compare in ICU as their weights do;
// and each text equals, in ICU, a text made of one example of each of its
// weights, so an expansion weighs as its parts and an ignorable as nothing.
// The data holds every contraction and prefix rule that ICU lists (and
// where a rule's prefix ends a contraction, the two as one string); each
// weighs, as the comparison steps through it, as ICU weighs it.
void expectIcuOrder(const PrimaryWeights& primary, const char* locale) {
  SCOPED_TRACE(locale);
  const Collator collator = primaryCollator(locale);
  ASSERT_TRUE(collator);
  expectWellFormed(primary);
  const std::vector<std::vector<std::uint32_t>> contractions =
      test::icuContractions(collator.get());
  std::vector<std::vector<std::uint32_t>> held;
  for (const PrimaryWeights::Contraction& c : primary.contractions) {
    held.emplace_back(primary.contractionCodePoints.begin() + c.codePointOffset,
                      primary.contractionCodePoints.begin() + c.codePointOffset + c.codePointCount);
  }
  EXPECT_TRUE(std::includes(held.begin(), held.end(), contractions.begin(), contractions.end()));
  const std::vector<Weighed> weighedItems = itemsOf(primary, held);
  // Sorted by reference: moving the items themselves costs more than all
  // the comparisons with ICU.
  std::vector<std::reference_wrapper<const Weighed>> items(weighedItems.begin(),
                                                           weighedItems.end());
  std::stable_sort(items.begin(), items.end(),
                   [](const Weighed& a, const Weighed& b) { return a.weights < b.weights; });
  std::vector<const Text*> example(primary.weightLimit, nullptr);
  for (const Weighed& item : items) {
    if (item.weights.size() == 1 && example[item.weights[0]] == nullptr) {
      example[item.weights[0]] = &item.text;
    }
  }
  int failures = 0;
  const auto fail = [&failures]() { return ++failures <= 20; };
  for (std::size_t k = 1; k < items.size(); ++k) {
    const Weighed& a = items[k - 1];
    const Weighed& b = items[k];
    const int expected = a.weights == b.weights ? UCOL_EQUAL : UCOL_LESS;
    if (icuOrder(collator.get(), a.text, b.text) != expected && fail()) {
      ADD_FAILURE() << a.name << " and " << b.name << " should compare "
                    << (expected == UCOL_EQUAL ? "equal" : "less");
    }
  }
  for (const Weighed& item : items) {
    Text parts;
    bool complete = true;
    for (const std::uint32_t w : item.weights) {
      if (example[w] == nullptr) {
        complete = false;
        break;
      }
      // A completely ignorable U+0000 between the parts keeps two of them
      // from forming a contraction or meeting a rule for what follows.
      if (!parts.empty()) parts.push_back(0);
      parts.insert(parts.end(), example[w]->begin(), example[w]->end());
    }
    if (complete && icuOrder(collator.get(), item.text, parts) != UCOL_EQUAL && fail()) {
      ADD_FAILURE() << item.name << " does not weigh as its " << item.weights.size() << " weights";
    }
  }
  EXPECT_EQ(failures, 0);
}

// The weights of every country's locale as the collation data file of the
// build holds them (which holds what the builder makes: collation_data_test).
// A country whose weights and whose collator's rules are those of a country
// before it would get the same checks again; they run once.
TEST(PrimaryWeights, WeightsOfTheDataFileOrderAsIcu) {
  const std::vector<std::uint8_t> file = test::builtCollationData();
  ASSERT_FALSE(file.empty()) << MIRVO_COLLATION_DATA;
  std::vector<std::pair<std::u16string, PrimaryWeights>> checked;
  for (const Country& country : test::comparedCountries()) {
    SCOPED_TRACE(country.locale);
    SystemCollation collation;
    if (!findCollation(file, country.code, 65001, collation)) {
      ADD_FAILURE() << "not in the file";
      continue;
    }
    const Collator collator = primaryCollator(country.locale);
    ASSERT_TRUE(collator);
    std::u16string rulesText = test::collatorRules(collator.get());
    const PrimaryWeights& primary = collation.characters.primary;
    if (std::any_of(checked.begin(), checked.end(), [&](const auto& before) {
          return before.first == rulesText && before.second == primary;
        })) {
      continue;
    }
    expectIcuOrder(primary, country.locale);
    checked.emplace_back(std::move(rulesText), primary);
  }
}

}  // namespace
}  // namespace mirvo::nlsdata
