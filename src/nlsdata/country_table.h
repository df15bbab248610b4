// The countries the system collating table knows, and what a locale name
// says about the current country and code page.
//
// Both the national-language module, which builds tables from ICU, and the
// POSIX layer, which finds the tables made at build time in the collation
// data file, read these; nothing here needs ICU.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "nlsdata/ascii_table.h"

namespace mirvo::nlsdata {

// The program's countries by international dialling code (2 is the
// traditional code for French Canada), their ISO territory, and the ICU
// locale that collates for them. Countries with several languages take the
// language most of their people write.
struct Country {
  std::uint32_t code;
  const char* territory;
  const char* locale;
};

inline constexpr Country countries[] = {
    {1, "US", "en_US"},   {2, "CA", "fr_CA"},   {7, "RU", "ru_RU"},   {20, "EG", "ar_EG"},
    {27, "ZA", "en_ZA"},  {30, "GR", "el_GR"},  {31, "NL", "nl_NL"},  {32, "BE", "nl_BE"},
    {33, "FR", "fr_FR"},  {34, "ES", "es_ES"},  {36, "HU", "hu_HU"},  {39, "IT", "it_IT"},
    {40, "RO", "ro_RO"},  {41, "CH", "de_CH"},  {43, "AT", "de_AT"},  {44, "GB", "en_GB"},
    {45, "DK", "da_DK"},  {46, "SE", "sv_SE"},  {47, "NO", "nb_NO"},  {48, "PL", "pl_PL"},
    {49, "DE", "de_DE"},  {52, "MX", "es_MX"},  {54, "AR", "es_AR"},  {55, "BR", "pt_BR"},
    {56, "CL", "es_CL"},  {57, "CO", "es_CO"},  {58, "VE", "es_VE"},  {60, "MY", "ms_MY"},
    {61, "AU", "en_AU"},  {62, "ID", "id_ID"},  {64, "NZ", "en_NZ"},  {65, "SG", "en_SG"},
    {66, "TH", "th_TH"},  {81, "JP", "ja_JP"},  {82, "KR", "ko_KR"},  {84, "VN", "vi_VN"},
    {86, "CN", "zh_CN"},  {90, "TR", "tr_TR"},  {91, "IN", "hi_IN"},  {351, "PT", "pt_PT"},
    {352, "LU", "fr_LU"}, {353, "IE", "en_IE"}, {354, "IS", "is_IS"}, {355, "AL", "sq_AL"},
    {356, "MT", "mt_MT"}, {358, "FI", "fi_FI"}, {359, "BG", "bg_BG"}, {370, "LT", "lt_LT"},
    {371, "LV", "lv_LV"}, {372, "EE", "et_EE"}, {380, "UA", "uk_UA"}, {381, "RS", "sr_RS"},
    {385, "HR", "hr_HR"}, {386, "SI", "sl_SI"}, {387, "BA", "bs_BA"}, {389, "MK", "mk_MK"},
    {420, "CZ", "cs_CZ"}, {421, "SK", "sk_SK"}, {852, "HK", "zh_HK"}, {886, "TW", "zh_TW"},
    {966, "SA", "ar_SA"}, {971, "AE", "ar_AE"}, {972, "IL", "he_IL"},
};

inline const Country* countryByCode(std::uint32_t code) {
  for (const Country& c : countries) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

inline const Country* countryByTerritory(const std::string& territory) {
  for (const Country& c : countries) {
    if (territory == c.territory) return &c;
  }
  return nullptr;
}

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The parts of a POSIX locale name language[_territory][.codeset][@modifier]
// that choose a collation. Empty parts mean the name does not say.
struct LocaleName {
  std::string language;
  std::string script;
  std::string territory;
};

inline LocaleName parseLocaleName(const char* name) {
  LocaleName parts;
  const LocaleNameParts written = splitLocaleName(name);
  const std::string_view language = written.language;
  // "C" and "POSIX" fail this test, which is what makes them the default country.
  if (language.size() < 2 || language.size() > 3 ||
      !std::all_of(language.begin(), language.end(), isAsciiLetter)) {
    return parts;
  }
  std::transform(language.begin(), language.end(), std::back_inserter(parts.language), asciiLower);
  const std::string_view territory = written.territory;
  if (territory.size() == 2 && std::all_of(territory.begin(), territory.end(), isAsciiLetter)) {
    std::transform(territory.begin(), territory.end(), std::back_inserter(parts.territory),
                   asciiUpper);
  }
  // glibc names the script of sr_RS@latin and similar in the modifier.
  if (written.modifier == "latin") parts.script = "Latn";
  if (written.modifier == "cyrillic") parts.script = "Cyrl";
  if (written.modifier == "devanagari") parts.script = "Deva";
  return parts;
}

// The ICU locale that a current locale name asks for by its language,
// script and territory (de_DE, sr_Latn_RS, eo).
inline std::string requestedLocale(const LocaleName& name) {
  std::string locale = name.language;
  if (!name.script.empty()) locale += "_" + name.script;
  if (!name.territory.empty()) locale += "_" + name.territory;
  return locale;
}

// The country whose table the current locale `localeName` gets, where that
// is plain without ICU: a name without a territory gets country 1, and one
// whose language and territory are the country's own gets that country.
// Other names (da_DE, sr_RS@latin) need ICU to decide.
inline std::optional<std::uint32_t> currentCountryCode(const char* localeName) {
  const LocaleName current = parseLocaleName(localeName);
  if (current.territory.empty()) return 1;
  const Country* country = countryByTerritory(current.territory);
  if (country == nullptr || requestedLocale(current) != country->locale) return std::nullopt;
  return country->code;
}

// The code page number of the character sets a locale names that have one
// among the numbers the program knows.
inline std::optional<std::uint32_t> codePageOfCharset(const char* charset) {
  if (charset == nullptr) return std::nullopt;
  const std::string key = charsetKey(charset);
  if (key == "UTF8") return 65001;
  if (key == "KOI8R") return 20866;
  if (key == "KOI8U") return 21866;
  if (key.rfind("ISO8859", 0) == 0) {
    const std::string part = key.substr(7);
    if (part.size() >= 1 && part.size() <= 2 &&
        part.find_first_not_of("0123456789") == std::string::npos) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(part));
      if (n >= 1 && n <= 16) return 28590 + n;
    }
  }
  if (key.size() == 6 && key.rfind("CP125", 0) == 0 && key[5] >= '0' && key[5] <= '8') {
    return 1250 + static_cast<std::uint32_t>(key[5] - '0');
  }
  return std::nullopt;
}

}  // namespace mirvo::nlsdata
