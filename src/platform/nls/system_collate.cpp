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
//
// The weights of UTF-8 text come from primary_weights_icu.cpp.
#include "platform/nls/system_collate.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nlsdata/country_table.h"
#include "nlsdata/supported_locales.h"
#include "platform/nls/icu_collator.h"
#include "platform/platform.h"

namespace mirvo::platform {

namespace icu {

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

}  // namespace icu

namespace {

using icu::buildPrimaryWeights;
using icu::Closer;
using icu::Collator;
using icu::CountryCollator;
using icu::failed;
using icu::keyBefore;
using icu::SortKey;
using icu::sortKeyOfText;

constexpr std::uint32_t failure = 1;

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
    const bool supported = utf8 && !current.language.empty() &&
                           !nlsdata::supportedLocaleOf(environment.localeName).empty();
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

std::uint32_t buildCollation(std::uint32_t country, std::uint32_t codePage,
                             const CollateEnvironment& environment, SystemCollation& collation) {
  std::optional<CountryCollator> collator =
      openCountryCollator(country, environment, namesUtf8(codePage, environment));
  if (!collator) return collationUnknownCountry;
  const Converter converter = openCodePageConverter(codePage, environment);
  if (converter == nullptr) return collationUnknownCodePage;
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
