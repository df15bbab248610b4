// A plain model of UTF-8 text under character weights, for tests and fuzz
// targets to check the program's comparison against: slow and simple on
// purpose, and written without the program's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace mirvo::test {

// The shortest encoding of a scalar value, to check a decoded sequence by.
inline std::string utf8Encode(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    s += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return s;
}

// The weights of the units of `s` under `collation`: a sequence counts as
// one character when re-encoding its value gives its bytes back and the
// value is a scalar; every other byte is a unit of its own, after every
// character.
inline std::vector<std::uint32_t> utf8OracleWeights(const CharacterCollation& collation,
                                                    std::string_view s) {
  auto weightOf = [&](std::uint32_t c) {
    for (const CodePointWeight& e : collation.exceptions) {
      if (e.codePoint == c) return e.weight;
    }
    return c < 'A' ? c : c + collation.blockSize;
  };
  std::vector<std::uint32_t> weights;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<std::uint8_t>(s[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    bool ok = i + length <= s.size() && (lead < 0x80 || length > 1);
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3Fu);
    }
    ok = ok && c < 0x110000 && (c < 0xD800 || c > 0xDFFF) && utf8Encode(c) == s.substr(i, length);
    if (ok) {
      weights.push_back(weightOf(c));
      i += length;
    } else {
      weights.push_back(0x110000 + collation.blockSize + lead);
      ++i;
    }
  }
  return weights;
}

}  // namespace mirvo::test
