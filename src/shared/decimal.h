// Decimal digits placed into fixed texts: the report's columns and the
// temporary file names. It includes nothing of the program, so that every
// subsystem can use it.
#pragma once

#include <cstdint>

namespace mirvo {

// Writes `value` in decimal right to left, the last digit at `last`; the
// value 0 gives the single digit 0. The room to the left is not checked.
constexpr void placeDecimal(std::uint64_t value, char* last) {
  do {
    *last-- = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
}

}  // namespace mirvo
