// Decimal digits placed into fixed texts: the report's columns and the
// temporary file names. It includes nothing of the program, so that every
// subsystem can use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvo {

// Writes `value` in decimal right to left, the last digit at `last`; the
// value 0 gives the single digit 0. The room to the left is not checked.
constexpr void placeDecimal(std::uint64_t value, char* last) {
  do {
    *last-- = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
}

// The decimal digits of a value, as a text of their own.
class DecimalText {
 public:
  explicit constexpr DecimalText(std::uint64_t value) {
    do {
      digits_[--first_] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  constexpr std::string_view view() const {
    return {digits_.data() + first_, digits_.size() - first_};
  }

 private:
  std::array<char, 20> digits_{};  // 2^64 - 1 has 20 digits
  std::size_t first_ = 20;
};

}  // namespace mirvo
