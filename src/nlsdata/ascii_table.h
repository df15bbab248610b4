// The system collating table where the locale adds nothing to ASCII.
//
// For the C and POSIX locales (and explicitly for country 1), in an ASCII
// code page, only the bytes 0 to 127 are characters and the letters are A
// to Z with case ignored; UTF-8 text is weighed by characters instead.
// That table needs no locale data, so it is built here without loading
// ICU, weight for weight as the ICU path builds it: byte order, a to z
// weighing as A to Z, numbered from 0 without gaps.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "nlsdata/locale_name.h"

namespace mirvo::nlsdata {

// True where the bytes 0 to 127 are ASCII's characters and the character
// set adds no letters of its own: ASCII under any of its names, an unknown
// one, and UTF-8, whose further characters take several bytes.
inline bool isAsciiOnlyCharset(const char* charset) {
  if (charset == nullptr || *charset == 0 || isUtf8Charset(charset)) return true;
  const std::string key = charsetKey(charset);
  return key == "ANSIX341968" || key == "ASCII" || key == "USASCII";
}

// True for a locale name without a language: unset, C, POSIX, C.UTF-8.
inline bool isLanguageFreeLocale(const char* name) {
  if (name == nullptr || *name == 0) return true;
  const std::string_view language = splitLocaleName(name).language;
  return language == "C" || language == "POSIX";
}

// True when the system table asked for by `country` and `codePage` (0: the
// current ones) is the ASCII table: for country 1, or the current country
// of a locale without a language, in the current code page when its
// character set is ASCII. UTF-8 text is weighed by characters, so it takes
// the weights of the data file or the module instead.
inline bool takesAsciiTable(std::uint32_t country, std::uint32_t codePage, const char* locale,
                            const char* charset) {
  return (country == 1 || (country == 0 && isLanguageFreeLocale(locale))) && codePage == 0 &&
         isAsciiOnlyCharset(charset) && !isUtf8Charset(charset);
}

inline std::array<std::uint8_t, 256> asciiCollatingTable() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int weight = b;
    if (b >= 'a' && b <= 'z')
      weight = b - 32;
    else if (b > 'z')
      weight = b - 26;
    table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(weight);
  }
  return table;
}

}  // namespace mirvo::nlsdata
