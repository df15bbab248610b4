// The usage screen and the information report, both on standard error.
#pragma once

#include <cstdint>

namespace mirvo {

struct Context;

// Writes `value` in decimal right to left, the last digit at `last`; the
// value 0 gives the single digit 0. The room to the left is not checked.
void placeDecimal(std::uint64_t value, char* last);

// Ends the program with the usage screen when /? was given.
void showUsage(Context& ctx);
// Under /D: the memory report, before the first batch.
void reportMemory(Context& ctx);
// Under /D: the number of lines read, at the end of a successful run.
void reportLinesRead(Context& ctx);

}  // namespace mirvo
