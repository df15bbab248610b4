// Names of locales and of character sets, taken apart once for every user.
//
// A POSIX locale name is language[_territory][.codeset][@modifier]; the
// system collating table reads its language, territory and modifier, the
// console and the table read its codeset when the locale is not installed.
// Names of character sets compare as their letters and digits, without case.
#pragma once

#include <string>
#include <string_view>

namespace mirvo::nlsdata {

// The parts of a locale name as written; a part the name lacks is empty.
struct LocaleNameParts {
  std::string_view language;
  std::string_view territory;
  std::string_view codeset;
  std::string_view modifier;
};

inline LocaleNameParts splitLocaleName(const char* name) {
  LocaleNameParts parts;
  if (name == nullptr) return parts;
  std::string_view rest(name);
  const auto take = [&rest](std::string_view ends) {
    const std::size_t end = rest.find_first_of(ends);
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return part;
  };
  parts.language = take("_.@");
  if (!rest.empty() && rest.front() == '_') {
    rest.remove_prefix(1);
    parts.territory = take(".@");
  }
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    parts.codeset = take("@");
  }
  if (!rest.empty() && rest.front() == '@') parts.modifier = rest.substr(1);
  return parts;
}

// A character set's name as names of character sets are compared: its
// letters in upper case and its digits, nothing else, so that "utf-8",
// "utf8" and "UTF-8" are one name, as are "iso88591" and "ISO-8859-1".
inline std::string charsetKey(const char* charset) {
  std::string key;
  for (const char* p = charset; p != nullptr && *p != 0; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') {
      key.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      key.push_back(c);
    }
  }
  return key;
}

inline bool isUtf8Charset(const char* charset) { return charsetKey(charset) == "UTF8"; }

}  // namespace mirvo::nlsdata
