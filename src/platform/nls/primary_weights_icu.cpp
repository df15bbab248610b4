// The primary weights of UTF-8 text for a country's collator, from ICU
// (buildSystemCollation in system_collate.h describes them).
//
// ICU hands out its collation elements through an element iterator, whose
// primaries are the root collation's numbers: the locale's script reordering
// is applied only where ICU compares or makes sort keys. So the builder
// gathers every code point's and every contraction's primaries, ranks the
// distinct primaries once by ICU's own comparison, and numbers them densely.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/nls/code_point_weighing.h"
#include "platform/nls/icu_collator.h"

namespace mirvo::platform {
namespace {

using icu::appendPrimaries;
using icu::failed;
using icu::keyBefore;
using icu::RootWeighing;
using icu::Set;
using icu::SortKey;
using icu::sortKeyOfText;
using icu::utf16Of;
using icu::weigh;
using icu::Weighed;

bool isScalarValue(UChar32 c) { return c >= 0 && c <= UCHAR_MAX_VALUE && !U_IS_SURROGATE(c); }

// The code points of string item `i` of `set`; empty for a range item or a
// string that is not made of scalar values, nothing when ICU fails.
std::optional<std::vector<std::uint32_t>> stringOf(const USet* set, int32_t i,
                                                   std::vector<UChar>& units) {
  UChar32 start = 0;
  UChar32 end = 0;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uset_getItem(set, i, &start, &end, units.data(), static_cast<int32_t>(units.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    units.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = uset_getItem(set, i, &start, &end, units.data(), length, &status);
  }
  if (failed(status)) return std::nullopt;
  std::vector<std::uint32_t> text;
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U16_NEXT(units.data(), at, length, c);
    if (!isScalarValue(c)) return std::vector<std::uint32_t>{};
    text.push_back(static_cast<std::uint32_t>(c));
  }
  return text;
}

// The locale's contractions: the strings of two or more code points that
// ICU matches as one, and its prefix rules, each as its prefix and the
// character it weighs (the root's l and middle dot, Japanese kana and the
// length mark). Such a string weighs as ICU weighs it read forward: the
// prefix by its own weights, the character as the rule says.
std::optional<std::vector<std::vector<std::uint32_t>>> contractionsOf(const UCollator* collator,
                                                                      bool prefixRules) {
  UErrorCode status = U_ZERO_ERROR;
  const Set set(uset_openEmpty());
  if (set == nullptr) return std::nullopt;
  ucol_getContractionsAndExpansions(collator, set.get(), nullptr,
                                    static_cast<UBool>(prefixRules ? 1 : 0), &status);
  if (failed(status)) return std::nullopt;
  std::vector<std::vector<std::uint32_t>> strings;
  const int32_t items = uset_getItemCount(set.get());
  std::vector<UChar> units(64);
  for (int32_t i = 0; i < items; ++i) {
    std::optional<std::vector<std::uint32_t>> text = stringOf(set.get(), i, units);
    if (!text) return std::nullopt;
    if (text->size() >= 2) strings.push_back(std::move(*text));
  }
  std::sort(strings.begin(), strings.end());
  return strings;
}

// The dense weight of every distinct primary, in ICU's order. Reordering
// moves primaries in blocks of one 16-bit prefix and keeps their order
// within such a block, so one string per block that starts with one of its
// primaries places the whole block: its sort key compares as that primary
// does, reordering included.
class PrimaryRanks {
 public:
  bool rank(const UCollator* collator, const Weighed& weighed) {
    distinct_ = weighed.primaries;
    sortAscending(distinct_);
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    struct Block {
      std::size_t begin, end;
      std::optional<std::size_t> example;  // an item that starts with a primary of the block
      SortKey key;
    };
    // One block per 16-bit prefix that some primary has, in the order of
    // the prefixes; where each prefix's primaries begin in `distinct_`.
    std::vector<Block> blocks;
    std::vector<std::uint32_t> blockOfPrefix(prefixCount);
    prefixStart_.assign(prefixCount + 1, 0);
    for (std::size_t i = 0; i < distinct_.size(); ++i) {
      const std::uint32_t prefix = distinct_[i] >> 16;
      if (blocks.empty() || prefix != distinct_[blocks.back().begin] >> 16) {
        blockOfPrefix[prefix] = static_cast<std::uint32_t>(blocks.size());
        blocks.push_back({i, i, std::nullopt, {}});
      }
      blocks.back().end = i + 1;
      prefixStart_[prefix + 1] = static_cast<std::uint32_t>(i + 1);
    }
    for (std::size_t prefix = 1; prefix <= prefixCount; ++prefix) {
      prefixStart_[prefix] = std::max(prefixStart_[prefix], prefixStart_[prefix - 1]);
    }
    for (std::size_t item = 0; item < weighed.size(); ++item) {
      const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
      if (primaries.empty()) continue;
      Block& block = blocks[blockOfPrefix[primaries.front() >> 16]];
      if (!block.example) block.example = item;
    }
    // A block whose primaries never come first (Tibetan's subjoined
    // letters, only ever after another) goes with the block before it,
    // right behind it: reordering moves whole groups of blocks.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      Block& block = blocks[b];
      if (!block.example) {
        if (b == 0) return false;
        block.key = blocks[b - 1].key;
        continue;
      }
      std::optional<SortKey> key = sortKeyOfText(collator, weighed.codePointsOf(*block.example));
      if (!key) return false;
      block.key = std::move(*key);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return keyBefore(a.key, b.key); });
    weight_.assign(distinct_.size(), 0);
    std::uint32_t next = 1;
    for (const Block& block : blocks) {
      for (std::size_t i = block.begin; i < block.end; ++i) weight_[i] = next++;
    }
    limit_ = next;
    return true;
  }

  std::uint32_t weightOf(std::uint32_t primary) const { return weight_[indexOf(primary)]; }
  // The same, for a walk whose primaries mostly follow each other in
  // `distinct_`, as those of the code points of an implicit run: `at` is
  // where the walk's last primary stands.
  std::uint32_t weightAfter(std::uint32_t primary, std::size_t& at) const {
    if (!(at + 1 < distinct_.size() && distinct_[at + 1] == primary))
      at = indexOf(primary);
    else
      ++at;
    return weight_[at];
  }
  std::uint32_t limit() const { return limit_; }

 private:
  static constexpr std::size_t prefixCount = 0x10000;

  // Ascending, in two passes of 16 bits: a million primaries take a tenth
  // of the time of a comparison sort so.
  static void sortAscending(std::vector<std::uint32_t>& values) {
    std::vector<std::uint32_t> other(values.size());
    for (const unsigned shift : {0u, 16u}) {
      std::vector<std::size_t> start(prefixCount + 1, 0);
      for (const std::uint32_t v : values) ++start[((v >> shift) & 0xFFFFu) + 1];
      for (std::size_t d = 1; d <= prefixCount; ++d) start[d] += start[d - 1];
      for (const std::uint32_t v : values) other[start[(v >> shift) & 0xFFFFu]++] = v;
      values.swap(other);
    }
  }

  // Searched among the primaries of its own 16-bit prefix only.
  std::size_t indexOf(std::uint32_t primary) const {
    const auto first = distinct_.begin() + prefixStart_[primary >> 16];
    const auto last = distinct_.begin() + prefixStart_[(primary >> 16) + 1];
    return static_cast<std::size_t>(std::lower_bound(first, last, primary) - distinct_.begin());
  }

  std::vector<std::uint32_t> distinct_;  // ascending
  // Where the primaries of each 16-bit prefix begin in `distinct_` (and,
  // one further, where those of the last end).
  std::vector<std::uint32_t> prefixStart_;
  std::vector<std::uint32_t> weight_;  // of each distinct primary
  std::uint32_t limit_ = 1;
};

void appendWeights(const PrimaryRanks& ranks, std::span<const std::uint32_t> primaries,
                   PrimaryWeights& primary) {
  for (const std::uint32_t p : primaries) primary.weights.push_back(ranks.weightOf(p));
}

// Each code point's weights, the runs of implicit ones as ranges.
// Items 0 to `count` - 1 of `weighed` are the scalar values in order.
void placeCodePoints(const PrimaryRanks& ranks, const Weighed& weighed, const RootWeighing& root,
                     std::size_t count, PrimaryWeights& primary) {
  std::size_t lastImplicit = 0;
  for (std::size_t item = 0; item < count; ++item) {
    const auto c = static_cast<UChar32>(weighed.codePointsOf(item).front());
    const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
    if (primaries.size() == 1 && root.mayBeImplicit[item]) {
      const std::uint32_t w = ranks.weightAfter(primaries.front(), lastImplicit);
      std::vector<PrimaryWeights::Implicit>& implicit = primary.implicitWeights;
      if (!implicit.empty() && implicit.back().last + 1 == static_cast<std::uint32_t>(c) &&
          implicit.back().weight + (implicit.back().last - implicit.back().first) + 1 == w) {
        implicit.back().last = static_cast<std::uint32_t>(c);
      } else {
        implicit.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c), w});
      }
      continue;
    }
    primary.explicitWeights.push_back({static_cast<std::uint32_t>(c),
                                       static_cast<std::uint32_t>(primary.weights.size()),
                                       static_cast<std::uint32_t>(primaries.size())});
    appendWeights(ranks, primaries, primary);
  }
}

// The contractions, items `first` on: every one, also those that weigh as
// their code points one by one, since a match takes the code points it
// covers away from any other contraction and leads a discontiguous match
// on to longer ones.
void placeContractions(const PrimaryRanks& ranks, const Weighed& weighed, std::size_t first,
                       PrimaryWeights& primary) {
  for (std::size_t item = first; item < weighed.size(); ++item) {
    const std::span<const std::uint32_t> text = weighed.codePointsOf(item);
    const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
    primary.contractions.push_back(
        {static_cast<std::uint32_t>(primary.contractionCodePoints.size()),
         static_cast<std::uint32_t>(text.size()),
         static_cast<std::uint32_t>(primary.weights.size()),
         static_cast<std::uint32_t>(primaries.size())});
    primary.contractionCodePoints.insert(primary.contractionCodePoints.end(), text.begin(),
                                         text.end());
    appendWeights(ranks, primaries, primary);
  }
}

// Whether ICU weighs `text` otherwise than its first `split` code points
// and the rest apart.
std::optional<bool> weighsAsOne(UCollationElements* elements, std::span<const std::uint32_t> text,
                                std::size_t split) {
  std::vector<std::uint32_t> whole;
  std::vector<std::uint32_t> apart;
  const std::vector<UChar> all = utf16Of(text);
  const std::vector<UChar> head = utf16Of(text.first(split));
  const std::vector<UChar> rest = utf16Of(text.subspan(split));
  if (!appendPrimaries(elements, all.data(), static_cast<int32_t>(all.size()), whole) ||
      !appendPrimaries(elements, head.data(), static_cast<int32_t>(head.size()), apart) ||
      !appendPrimaries(elements, rest.data(), static_cast<int32_t>(rest.size()), apart)) {
    return std::nullopt;
  }
  return whole != apart;
}

// ICU applies a prefix rule by looking back at the text, also where the
// rule's prefix ends a contraction (Albanian ll, then a middle dot, which
// adds nothing after an l); read forward, the contraction takes the prefix
// away from the rule. So such a contraction and the rest of the rule make
// one string more, where ICU weighs them otherwise than apart.
bool addRulesAfterContractions(UCollationElements* elements,
                               const std::vector<std::vector<std::uint32_t>>& contractions,
                               std::vector<std::vector<std::uint32_t>>& strings) {
  std::vector<std::vector<std::uint32_t>> rules;
  std::set_difference(strings.begin(), strings.end(), contractions.begin(), contractions.end(),
                      std::back_inserter(rules));
  std::vector<std::vector<std::uint32_t>> added;
  for (const std::vector<std::uint32_t>& before : strings) {
    for (const std::vector<std::uint32_t>& rule : rules) {
      for (std::size_t k = 1; k < rule.size() && k < before.size(); ++k) {
        if (!std::equal(rule.begin(), rule.begin() + static_cast<std::ptrdiff_t>(k),
                        before.end() - static_cast<std::ptrdiff_t>(k))) {
          continue;
        }
        std::vector<std::uint32_t> longer = before;
        longer.insert(longer.end(), rule.begin() + static_cast<std::ptrdiff_t>(k), rule.end());
        const std::optional<bool> one = weighsAsOne(elements, longer, before.size());
        if (!one) return false;
        if (*one) added.push_back(std::move(longer));
      }
    }
  }
  strings.insert(strings.end(), added.begin(), added.end());
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  return true;
}

}  // namespace

namespace icu {

bool weighCollator(const UCollator* collator, Walk walk, PrimaryWeights& primary) {
  const std::shared_ptr<const RootWeighing> root = icu::rootWeighing();
  if (root == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const Elements elements(ucol_openElements(collator, nullptr, 0, &status));
  if (failed(status) || elements == nullptr) return false;
  Weighed weighed;
  if (!weighCodePoints(collator, elements.get(), walk, *root, weighed)) return false;
  const std::size_t firstContraction = weighed.size();
  auto contractions = contractionsOf(collator, true);
  const auto withoutRules = contractionsOf(collator, false);
  if (!contractions || !withoutRules ||
      !addRulesAfterContractions(elements.get(), *withoutRules, *contractions)) {
    return false;
  }
  for (const std::vector<std::uint32_t>& text : *contractions) {
    if (!weigh(elements.get(), text, weighed)) return false;
  }
  PrimaryRanks ranks;
  if (!ranks.rank(collator, weighed)) return false;
  PrimaryWeights built;
  placeCodePoints(ranks, weighed, *root, firstContraction, built);
  placeContractions(ranks, weighed, firstContraction, built);
  built.nonStarters = root->nonStarters;
  built.weightLimit = ranks.limit();
  primary = std::move(built);
  return true;
}

// The weights take a good part of a second per locale, and the program
// asks for one locale per run; a generator or a test that asks for every
// country in several code pages, on several threads, gets each collator's
// weights once.
bool buildPrimaryWeights(const CountryCollator& collator, PrimaryWeights& primary) {
  // One entry per collator's rules, which its first caller weighs while the
  // others that ask for the same rules wait for it, so that threads never
  // weigh one collator twice. A failed weighing is tried again by the next.
  struct Entry {
    std::mutex weighing;
    bool weighed = false;
    PrimaryWeights weights;
  };
  static std::mutex guard;
  static std::map<std::string, Entry> built;
  Entry* entry;
  {
    const std::lock_guard<std::mutex> lock(guard);
    entry = &built[collator.rules];
  }
  const std::lock_guard<std::mutex> lock(entry->weighing);
  if (!entry->weighed) {
    PrimaryWeights weights;
    if (!weighCollator(collator.collator.get(), Walk::tailoredOnly, weights)) return false;
    entry->weights = std::move(weights);
    entry->weighed = true;
  }
  primary = entry->weights;
  return true;
}

}  // namespace icu

}  // namespace mirvo::platform
