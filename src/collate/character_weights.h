// The weights of UTF-8 text under the system table of a UTF-8 code page.
//
// Text is cut into units: a well-formed UTF-8 character (a Unicode scalar
// value in its shortest form), or else a single byte of an ill-formed or
// cut sequence. A character weighs by its code point as the platform's
// CharacterCollation says; an ill-formed byte weighs after every character,
// in byte order among such bytes. ASCII bytes are looked up directly; other
// code points go through a two-level table of 256-code-point pages, where
// only the pages that hold an exception are stored.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace mirvo {

class CharacterWeights {
 public:
  struct Unit {
    std::uint32_t weight;
    std::uint32_t length;  // 1 to 4 bytes
  };

  CharacterWeights() = default;
  explicit CharacterWeights(const CharacterCollation& collation);

  // The length of the unit that starts at `s`, where `left` (at least 1)
  // bytes of the stretch remain: 1 for ASCII and for a byte of an
  // ill-formed sequence, which includes a sequence that does not fit.
  // (Tangled until the UTF-8 decoding becomes one step of its own.)
  // NOLINTNEXTLINE(readability-function-cognitive-complexity)
  static std::uint32_t lengthAt(const std::uint8_t* s, std::uint32_t left) {
    const std::uint32_t b0 = s[0];
    auto inRange = [s](std::uint32_t i, std::uint32_t low, std::uint32_t high) {
      return s[i] >= low && s[i] <= high;
    };
    if (b0 < 0xC2) return 1;
    if (b0 < 0xE0) return left >= 2 && inRange(1, 0x80, 0xBF) ? 2 : 1;
    if (b0 < 0xF0) {
      return left >= 3 && inRange(1, b0 == 0xE0 ? 0xA0 : 0x80, b0 == 0xED ? 0x9F : 0xBF) &&
                     inRange(2, 0x80, 0xBF)
                 ? 3
                 : 1;
    }
    if (b0 < 0xF5) {
      return left >= 4 && inRange(1, b0 == 0xF0 ? 0x90 : 0x80, b0 == 0xF4 ? 0x8F : 0xBF) &&
                     inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF)
                 ? 4
                 : 1;
    }
    return 1;
  }

  // The unit that starts at `s`, where `left` (at least 1) bytes of the
  // stretch remain.
  Unit unitAt(const std::uint8_t* s, std::uint32_t left) const {
    const std::uint32_t b0 = s[0];
    if (b0 < 0x80) return {ascii_[b0], 1};
    switch (lengthAt(s, left)) {
      case 2:
        return {weightOf(((b0 & 0x1F) << 6) | (s[1] & 0x3Fu)), 2};
      case 3:
        return {weightOf(((b0 & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu)), 3};
      case 4:
        return {weightOf(((b0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
                         (s[3] & 0x3Fu)),
                4};
      default:
        return {malformed_ + b0, 1};
    }
  }

  std::uint32_t asciiWeight(std::uint8_t byte) const { return ascii_[byte]; }

  // Above every weight.
  std::uint32_t weightBound() const { return malformed_ + 256; }

  // The weight of a code point below 0x110000.
  std::uint32_t weightOf(std::uint32_t codePoint) const {
    const std::uint16_t page = pageOf_[codePoint >> 8];
    if (page != 0) return pages_[(page - 1u) * 256u + (codePoint & 0xFFu)];
    return codePoint + shift_;
  }

 private:
  static constexpr std::uint32_t pageCount = 0x1100;

  std::array<std::uint32_t, 128> ascii_{};
  std::uint32_t shift_ = 0;      // what every code point from 'A' on is moved by
  std::uint32_t malformed_ = 0;  // the weight of byte 0 of an ill-formed sequence
  std::vector<std::uint16_t> pageOf_ = std::vector<std::uint16_t>(pageCount);  // 0: no page
  std::vector<std::uint32_t> pages_;
};

}  // namespace mirvo
