// Builds the system collating table for a country and code page from ICU.
//
// The table keeps byte order for everything but the letters, which ICU's
// collator for the country's locale groups and orders at primary strength,
// and a handful of currency and punctuation symbols, which fold onto their
// ASCII relatives. A byte table is all the sort uses, so only what one byte
// can say survives: "ß" sorts as one "S", not as "SS". ICU falls back to
// its root collation for any locale it does not know; that would hand a
// mistyped country a plausible but wrong table, so the country table below
// and a check of ICU's valid locale turn that case into a failure instead.
#include "platform/nls/system_collate.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nlsdata/country_table.h"
#include "nlsdata/supported_locales.h"
#include "platform/platform.h"

namespace mirvo::platform {
namespace {

constexpr std::uint32_t failure = 1;

// Whether an ICU call failed. ICU says that it ran out of memory with a
// status of its own; that is no missing table but a lack of memory, which
// buildSystemCollation reports as error 8.
bool failed(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  return U_FAILURE(status) != 0;
}

// An ICU object, closed by ICU's function for it.
template <typename T, void (*close)(T*)>
struct Closer {
  void operator()(T* object) const { close(object); }
};
using Collator = std::unique_ptr<UCollator, Closer<UCollator, ucol_close>>;
using Converter = std::unique_ptr<UConverter, Closer<UConverter, ucnv_close>>;

// Opens the collator for `locale`, or nothing when ICU has no collation
// data for its language and would quietly use the root collation instead,
// unless `rootWillDo`. English has no tailoring of its own, yet ICU still
// reports "en" as the valid locale, so the root test does not reject it.
Collator openCollator(const std::string& locale, bool rootWillDo = false) {
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(locale.c_str(), &status));
  if (failed(status) || collator == nullptr) return nullptr;
  const char* valid = ucol_getLocaleByType(collator.get(), ULOC_VALID_LOCALE, &status);
  if (failed(status) || valid == nullptr ||
      (!rootWillDo && (valid[0] == 0 || std::strcmp(valid, "root") == 0))) {
    return nullptr;
  }
  ucol_setStrength(collator.get(), UCOL_PRIMARY);
  // Variable characters must not vanish; a letter never is one, but a
  // tailoring may make the default "shifted".
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (failed(status)) return nullptr;
  return collator;
}

// The collator for `country`, the ICU locale it was opened for, and the
// locale whose rules it holds (many locales share one: "root", "sv").
struct CountryCollator {
  Collator collator;
  std::string locale;
  std::string rules;
};

std::optional<CountryCollator> countryCollator(Collator collator, std::string locale) {
  UErrorCode status = U_ZERO_ERROR;
  const char* actual = ucol_getLocaleByType(collator.get(), ULOC_ACTUAL_LOCALE, &status);
  if (failed(status) || actual == nullptr) return std::nullopt;
  std::string rules(actual);
  return CountryCollator{std::move(collator), std::move(locale), std::move(rules)};
}

// Whether `codePage` is UTF-8 by its number or the current character set.
bool namesUtf8(std::uint32_t codePage, const CollateEnvironment& environment) {
  if (codePage == 0) return nlsdata::charsetKey(environment.charset) == "UTF8";
  return codePage == 65001 || codePage == 1208;
}

// With the current country, a UTF-8 code page of a supported locale takes
// the collator of the locale's own language, script and territory, even
// where that is the root collation (Basque); other code pages and other
// locales take their language's collator where ICU has one, else the
// country table's for the territory.
std::optional<CountryCollator> openCountryCollator(std::uint32_t country,
                                                   const CollateEnvironment& environment,
                                                   bool utf8) {
  const nlsdata::Country* known = nullptr;
  if (country == 0) {
    const nlsdata::LocaleName current = nlsdata::parseLocaleName(environment.localeName);
    const bool supported =
        utf8 && !current.language.empty() && !nlsdata::supportedLocaleOf(environment.localeName).empty();
    if (current.territory.empty() && !supported) {
      known = nlsdata::countryByCode(1);
    } else {
      // The user's own language beats the one the table would pick for the
      // territory: de_CH stays German, fr_CH stays French.
      std::string locale = nlsdata::requestedLocale(current);
      if (Collator collator = openCollator(locale, supported)) {
        return countryCollator(std::move(collator), std::move(locale));
      }
      known = nlsdata::countryByTerritory(current.territory);
    }
  } else {
    known = nlsdata::countryByCode(country);
  }
  if (known == nullptr) return std::nullopt;
  Collator collator = openCollator(known->locale);
  if (collator == nullptr) return std::nullopt;
  return countryCollator(std::move(collator), known->locale);
}

Converter openNamedConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (failed(status) || converter == nullptr) return nullptr;
  // Text of UTF-16, UTF-32 or a double-byte-only code page has no character
  // of one byte; the program's lines are not made of such text.
  if (ucnv_getMinCharSize(converter.get()) > 1) return nullptr;
  // Without this ICU turns an undecodable byte into U+FFFD, which would
  // then look like a character of the code page.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (failed(status)) return nullptr;
  return converter;
}

// The converter for `codePage`, the one place that maps a number to a
// character set. The numbers other systems give the ISO, KOI8 and UTF-8
// character sets name them here; the rest open as windows-N for 874 and
// 1250 to 1258, else as ibm-N, else as cpN.
Converter openCodePageConverter(std::uint32_t codePage, const CollateEnvironment& environment) {
  if (codePage == 0) {
    // No character set, or an empty one, is the C locale's ASCII; an empty
    // name would make ICU open its own default converter instead.
    const char* charset = environment.charset;
    if (charset == nullptr || charset[0] == 0) charset = "ANSI_X3.4-1968";
    return openNamedConverter(charset);
  }
  const std::string number = std::to_string(codePage);
  if (codePage == 65001) return openNamedConverter("UTF-8");
  if (codePage >= 28591 && codePage <= 28606) {
    return openNamedConverter(("ISO-8859-" + std::to_string(codePage - 28590)).c_str());
  }
  if (codePage == 20866) return openNamedConverter("KOI8-R");
  if (codePage == 21866) return openNamedConverter("KOI8-U");
  if (codePage == 874 || (codePage >= 1250 && codePage <= 1258)) {
    return openNamedConverter(("windows-" + number).c_str());
  }
  if (Converter converter = openNamedConverter(("ibm-" + number).c_str())) return converter;
  return openNamedConverter(("cp" + number).c_str());
}

constexpr UChar32 notACharacter = -1;

// What each byte means alone: the one code point it decodes to, or
// notACharacter for a lead byte, an unassigned byte, or a byte that yields
// nothing or several code points.
std::array<UChar32, 256> decodeBytes(UConverter* converter) {
  std::array<UChar32, 256> decoded{};
  for (int b = 0; b < 256; ++b) {
    decoded[static_cast<std::size_t>(b)] = notACharacter;
    ucnv_resetToUnicode(converter);
    const char byte = static_cast<char>(b);
    const char* source = &byte;
    UChar units[8];
    UChar* target = units;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, units + 8, &source, &byte + 1, nullptr, true, &status);
    if (failed(status)) continue;
    const auto length = static_cast<int32_t>(target - units);
    if (length == 0) continue;
    int32_t offset = 0;
    UChar32 c = 0;
    U16_NEXT(units, offset, length, c);
    if (offset == length && !U_IS_SURROGATE(c)) decoded[static_cast<std::size_t>(b)] = c;
  }
  return decoded;
}

std::optional<std::uint8_t> byteOf(const std::array<UChar32, 256>& decoded, UChar32 c) {
  for (std::size_t b = 0; b < 256; ++b) {
    if (decoded[b] == c) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

// The symbols that sort with an ASCII character, wherever a code page has both.
struct SymbolFold {
  UChar32 symbol;
  UChar32 sortsAs;
};
constexpr SymbolFold symbolFolds[] = {
    {0x00A2, '$'}, {0x00A3, '$'}, {0x00A5, '$'}, {0x20A7, '$'}, {0x0192, '$'},
    {0x00A1, '!'}, {0x00AB, '"'}, {0x00BB, '"'}, {0x00BF, '?'},
};

std::vector<UScriptCode> localeScripts(const std::string& locale) {
  std::vector<UScriptCode> scripts{USCRIPT_LATIN};
  UScriptCode found[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t count = uscript_getCode(locale.c_str(), found, 8, &status);
  if (!failed(status)) scripts.insert(scripts.end(), found, found + count);
  return scripts;
}

// Only cased letters: ª, º and the letters of caseless scripts keep their
// byte order, as the classic table kept them.
bool isTableLetter(UChar32 c, const std::vector<UScriptCode>& scripts) {
  const int8_t type = u_charType(c);
  if (type != U_UPPERCASE_LETTER && type != U_LOWERCASE_LETTER && type != U_TITLECASE_LETTER) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return !failed(status) && std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

using SortKey = std::vector<std::uint8_t>;

// Sort keys compare as byte strings; spelled out, because the optimiser
// warns about the standard comparison's inlined memcmp.
bool keyBefore(const SortKey& a, const SortKey& b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return c < 0 || (c == 0 && a.size() < b.size());
}

// `text` in UTF-16, as ICU takes it.
std::vector<UChar> utf16Of(std::span<const std::uint32_t> text) {
  std::vector<UChar> units;
  for (const std::uint32_t c : text) {
    UChar pair[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(pair, length, static_cast<UChar32>(c));
    units.insert(units.end(), pair, pair + length);
  }
  return units;
}

std::optional<SortKey> sortKeyOfText(const UCollator* collator,
                                     std::span<const std::uint32_t> text) {
  const std::vector<UChar> units = utf16Of(text);
  const auto length = static_cast<int32_t>(units.size());
  SortKey key(32);
  int32_t needed =
      ucol_getSortKey(collator, units.data(), length, key.data(), static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed = ucol_getSortKey(collator, units.data(), length, key.data(), needed);
  }
  if (needed <= 0) return std::nullopt;
  key.resize(static_cast<std::size_t>(needed));
  return key;
}

// The primary key of `c`, or with `pastExpansions` the key of c U+FFFF.
// CLDR gives U+FFFF a primary weight above every other character, so that
// key lies above every string that starts with c and below the next primary.
std::optional<SortKey> sortKeyOf(const UCollator* collator, UChar32 c, bool pastExpansions) {
  const std::uint32_t text[] = {static_cast<std::uint32_t>(c), 0xFFFF};
  return sortKeyOfText(collator, {text, pastExpansions ? 2u : 1u});
}

// A letter of the block: `id` is its byte in a byte table and its code
// point in the character weights.
struct Letter {
  std::uint32_t id;
  UChar32 character;
  SortKey key;
};

// The class number of each letter, 0 for the first class. Letters with
// equal primary keys share a class, and so does a letter that collates as
// the class's first letter followed by more: an expansion such as ß (s s)
// or æ (a e), which joins the class of its first letter. Sorting by the
// full keys first puts every letter of a class right behind the letter
// that starts it.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> letterClasses(
    const UCollator* collator, std::vector<Letter> letters) {
  std::sort(letters.begin(), letters.end(),
            [](const Letter& a, const Letter& b) { return keyBefore(a.key, b.key); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> classes;
  std::uint32_t classCount = 0;
  SortKey bound;
  for (const Letter& letter : letters) {
    if (classCount == 0 || !keyBefore(letter.key, bound)) {
      std::optional<SortKey> next = sortKeyOf(collator, letter.character, true);
      if (!next) return std::nullopt;
      bound = std::move(*next);
      ++classCount;
    }
    classes.emplace_back(letter.id, classCount - 1);
  }
  return classes;
}

// Adds `c` to `letters` unless the collator ignores it altogether: such a
// letter would open a class that swallows every other letter, so it keeps
// its place instead. False when ICU cannot give a key.
bool addLetter(const UCollator* collator, std::uint32_t id, UChar32 c,
               std::vector<Letter>& letters) {
  std::optional<SortKey> key = sortKeyOf(collator, c, false);
  if (!key) return false;
  if (key->size() > 1) letters.push_back({id, c, std::move(*key)});
  return true;
}

bool buildByteTable(const UCollator* collator, const std::vector<UScriptCode>& scripts,
                    const std::array<UChar32, 256>& decoded, std::array<std::uint8_t, 256>& table) {
  // Each byte's place before numbering: its byte value times 512, so that
  // the letter classes fit in between without meeting another byte.
  std::array<std::uint32_t, 256> place{};
  for (std::size_t b = 0; b < 256; ++b) place[b] = static_cast<std::uint32_t>(b) * 512;

  // A fold wins over the letter block: ƒ is a letter, but it sorts as '$'.
  std::array<std::optional<std::uint8_t>, 256> foldTarget{};
  for (const SymbolFold& fold : symbolFolds) {
    const std::optional<std::uint8_t> symbol = byteOf(decoded, fold.symbol);
    if (symbol) foldTarget[*symbol] = byteOf(decoded, fold.sortsAs);
  }

  std::vector<Letter> letters;
  for (std::size_t b = 0; b < 256; ++b) {
    const UChar32 c = decoded[b];
    if (c == notACharacter || foldTarget[b] || !isTableLetter(c, scripts)) continue;
    if (!addLetter(collator, static_cast<std::uint32_t>(b), c, letters)) return false;
  }
  const auto classes = letterClasses(collator, std::move(letters));
  if (!classes) return false;
  // The block stands where 'A' does; a code page without 'A' puts it where
  // ASCII has it.
  const std::uint32_t blockPlace = place[byteOf(decoded, 'A').value_or(65)];
  for (const auto& [byte, classNumber] : *classes) place[byte] = blockPlace + 1 + classNumber;

  for (std::size_t b = 0; b < 256; ++b) {
    if (foldTarget[b]) place[b] = place[*foldTarget[b]];
  }

  std::array<std::uint32_t, 256> ranked = place;
  std::sort(ranked.begin(), ranked.end());
  const auto distinctEnd = std::unique(ranked.begin(), ranked.end());
  for (std::size_t b = 0; b < 256; ++b) {
    table[b] = static_cast<std::uint8_t>(std::lower_bound(ranked.begin(), distinctEnd, place[b]) -
                                         ranked.begin());
  }
  return true;
}

// ---- The primary weights of UTF-8 text ------------------------------------
//
// ICU hands out its collation elements through an element iterator, whose
// primaries are the root collation's numbers: the locale's script reordering
// is applied only where ICU compares or makes sort keys. So the builder
// gathers every code point's and every contraction's primaries, ranks the
// distinct primaries once by ICU's own comparison, and numbers them densely.

using Elements =
    std::unique_ptr<UCollationElements, Closer<UCollationElements, ucol_closeElements>>;
using Set = std::unique_ptr<USet, Closer<USet, uset_close>>;

// ICU's iterator gives a collation element of a 32-bit primary as two
// halves; the second, a continuation, carries the primary's low 16 bits.
bool isContinuation(std::uint32_t element) { return (element & 0xC0) == 0xC0; }

// Appends the non-zero primaries of `units` to `primaries`.
bool appendPrimaries(UCollationElements* elements, const UChar* units, int32_t length,
                     std::vector<std::uint32_t>& primaries) {
  UErrorCode status = U_ZERO_ERROR;
  ucol_setText(elements, units, length, &status);
  bool lastKept = false;
  for (;;) {
    const int32_t next = ucol_next(elements, &status);
    if (failed(status)) return false;
    if (next == UCOL_NULLORDER) return true;
    const auto element = static_cast<std::uint32_t>(next);
    if (isContinuation(element)) {
      if (lastKept) primaries.back() |= element >> 16;
      continue;
    }
    lastKept = (element >> 16) != 0;
    if (lastKept) primaries.push_back(element & 0xFFFF0000u);
  }
}

// A string and the primaries ICU gives it, flat: item i has the code points
// and primaries from its start to the next item's.
struct Weighed {
  std::vector<std::uint32_t> codePointStart{0};
  std::vector<std::uint32_t> codePoints;
  std::vector<std::uint32_t> primaryStart{0};
  std::vector<std::uint32_t> primaries;

  std::size_t size() const { return codePointStart.size() - 1; }
  std::span<const std::uint32_t> codePointsOf(std::size_t i) const {
    return {codePoints.data() + codePointStart[i], codePointStart[i + 1] - codePointStart[i]};
  }
  std::span<const std::uint32_t> primariesOf(std::size_t i) const {
    return {primaries.data() + primaryStart[i], primaryStart[i + 1] - primaryStart[i]};
  }
};

bool weigh(UCollationElements* elements, std::span<const std::uint32_t> text, Weighed& into) {
  const std::vector<UChar> units = utf16Of(text);
  if (!appendPrimaries(elements, units.data(), static_cast<int32_t>(units.size()),
                       into.primaries)) {
    return false;
  }
  into.codePoints.insert(into.codePoints.end(), text.begin(), text.end());
  into.codePointStart.push_back(static_cast<std::uint32_t>(into.codePoints.size()));
  into.primaryStart.push_back(static_cast<std::uint32_t>(into.primaries.size()));
  return true;
}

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
// ICU matches as one. Prefix rules and discontiguous matches across
// combining marks are not among them.
std::optional<std::vector<std::vector<std::uint32_t>>> contractionsOf(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  const Set set(uset_openEmpty());
  if (set == nullptr) return std::nullopt;
  ucol_getContractionsAndExpansions(collator, set.get(), nullptr, false, &status);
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
    std::sort(distinct_.begin(), distinct_.end());
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    struct Block {
      std::size_t begin, end;
      std::optional<std::size_t> example;  // an item that starts with a primary of the block
      SortKey key;
    };
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < distinct_.size(); ++i) {
      if (blocks.empty() || distinct_[i] >> 16 != distinct_[blocks.back().begin] >> 16) {
        blocks.push_back({i, i, std::nullopt, {}});
      }
      blocks.back().end = i + 1;
    }
    const auto blockOf = [&](std::uint32_t primary) {
      const std::size_t at = indexOf(primary);
      return static_cast<std::size_t>(
          std::upper_bound(blocks.begin(), blocks.end(), at,
                           [](std::size_t index, const Block& b) { return index < b.begin; }) -
          blocks.begin() - 1);
    };
    for (std::size_t item = 0; item < weighed.size(); ++item) {
      const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
      if (primaries.empty()) continue;
      Block& block = blocks[blockOf(primaries.front())];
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
  std::uint32_t limit() const { return limit_; }

 private:
  std::size_t indexOf(std::uint32_t primary) const {
    return static_cast<std::size_t>(std::lower_bound(distinct_.begin(), distinct_.end(), primary) -
                                    distinct_.begin());
  }

  std::vector<std::uint32_t> distinct_;  // ascending
  std::vector<std::uint32_t> weight_;    // of each distinct primary
  std::uint32_t limit_ = 1;
};

// Code points whose weight ICU derives from the code point itself when no
// tailoring gives them one: unassigned and private-use code points, and the
// ideographs of Han, Tangut, Nüshu and the Khitan small script.
bool mayBeImplicit(UChar32 c) {
  const int8_t type = u_charType(c);
  if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR) return true;
  if (u_hasBinaryProperty(c, UCHAR_UNIFIED_IDEOGRAPH)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return U_SUCCESS(status) && (script == USCRIPT_TANGUT || script == USCRIPT_NUSHU ||
                               script == USCRIPT_KHITAN_SMALL_SCRIPT);
}

void appendWeights(const PrimaryRanks& ranks, std::span<const std::uint32_t> primaries,
                   PrimaryWeights& primary) {
  for (const std::uint32_t p : primaries) primary.weights.push_back(ranks.weightOf(p));
}

// Each code point's weights, the runs of implicit ones as ranges.
// Items 0 to `count` - 1 of `weighed` are the scalar values in order.
void placeCodePoints(const PrimaryRanks& ranks, const Weighed& weighed, std::size_t count,
                     PrimaryWeights& primary) {
  for (std::size_t item = 0; item < count; ++item) {
    const auto c = static_cast<UChar32>(weighed.codePointsOf(item).front());
    const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
    if (primaries.size() == 1 && mayBeImplicit(c)) {
      const std::uint32_t w = ranks.weightOf(primaries.front());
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

// The contractions, items `first` on, that weigh otherwise than their code
// points one by one.
void placeContractions(const PrimaryRanks& ranks, const Weighed& weighed, std::size_t first,
                       PrimaryWeights& primary) {
  // The surrogates have no item.
  const auto codePointItem = [](std::uint32_t c) { return c < 0xD800 ? c : c - 0x800; };
  for (std::size_t item = first; item < weighed.size(); ++item) {
    const std::span<const std::uint32_t> text = weighed.codePointsOf(item);
    const std::span<const std::uint32_t> primaries = weighed.primariesOf(item);
    std::vector<std::uint32_t> alone;
    for (const std::uint32_t c : text) {
      const std::span<const std::uint32_t> own = weighed.primariesOf(codePointItem(c));
      alone.insert(alone.end(), own.begin(), own.end());
    }
    if (std::equal(alone.begin(), alone.end(), primaries.begin(), primaries.end())) continue;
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

bool weighEveryCodePoint(const UCollator* collator, PrimaryWeights& primary) {
  UErrorCode status = U_ZERO_ERROR;
  const Elements elements(ucol_openElements(collator, nullptr, 0, &status));
  if (failed(status) || elements == nullptr) return false;
  Weighed weighed;
  for (UChar32 c = 0; c <= UCHAR_MAX_VALUE; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const auto codePoint = static_cast<std::uint32_t>(c);
    if (!weigh(elements.get(), {&codePoint, 1}, weighed)) return false;
  }
  const std::size_t firstContraction = weighed.size();
  const auto contractions = contractionsOf(collator);
  if (!contractions) return false;
  for (const std::vector<std::uint32_t>& text : *contractions) {
    if (!weigh(elements.get(), text, weighed)) return false;
  }
  PrimaryRanks ranks;
  if (!ranks.rank(collator, weighed)) return false;
  PrimaryWeights built;
  placeCodePoints(ranks, weighed, firstContraction, built);
  placeContractions(ranks, weighed, firstContraction, built);
  built.weightLimit = ranks.limit();
  primary = std::move(built);
  return true;
}

// The weights take a good part of a second per locale, and the program
// asks for one locale per run; a generator or a test that asks for every
// country in several code pages, on several threads, gets each collator's
// weights about once.
bool buildPrimaryWeights(const CountryCollator& collator, PrimaryWeights& primary) {
  static std::mutex guard;
  static std::map<std::string, PrimaryWeights> built;
  {
    const std::lock_guard<std::mutex> lock(guard);
    const auto found = built.find(collator.rules);
    if (found != built.end()) {
      primary = found->second;
      return true;
    }
  }
  PrimaryWeights weights;
  if (!weighEveryCodePoint(collator.collator.get(), weights)) return false;
  const std::lock_guard<std::mutex> lock(guard);
  primary = built.emplace(collator.rules, std::move(weights)).first->second;
  return true;
}

std::uint32_t buildCollation(std::uint32_t country, std::uint32_t codePage,
                             const CollateEnvironment& environment, SystemCollation& collation) {
  std::optional<CountryCollator> collator =
      openCountryCollator(country, environment, namesUtf8(codePage, environment));
  if (!collator) return failure;
  const Converter converter = openCodePageConverter(codePage, environment);
  if (converter == nullptr) return failure;
  const bool utf8 = ucnv_getType(converter.get()) == UCNV_UTF8;
  const std::vector<UScriptCode> scripts = localeScripts(collator->locale);

  SystemCollation built;
  if (!buildByteTable(collator->collator.get(), scripts, decodeBytes(converter.get()),
                      built.table)) {
    return failure;
  }
  if (utf8) {
    built.characters.utf8 = true;
    if (!buildPrimaryWeights(*collator, built.characters.primary)) return failure;
  }
  collation = std::move(built);
  return 0;
}

}  // namespace

std::uint32_t buildSystemCollation(std::uint32_t country, std::uint32_t codePage,
                                   const CollateEnvironment& environment,
                                   SystemCollation& collation) {
  try {
    return buildCollation(country, codePage, environment, collation);
  } catch (const std::bad_alloc&) {
    return errorNotEnoughMemory;
  } catch (...) {
    return failure;
  }
}

std::uint32_t buildSystemCollatingTable(std::uint32_t country, std::uint32_t codePage,
                                        const CollateEnvironment& environment,
                                        std::array<std::uint8_t, 256>& table) {
  SystemCollation collation;
  const std::uint32_t rc = buildSystemCollation(country, codePage, environment, collation);
  if (rc == 0) table = collation.table;
  return rc;
}

}  // namespace mirvo::platform
