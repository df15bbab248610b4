// The limits of lines, key fields and line ends, named once for every
// subsystem that checks or relies on them.
#pragma once

#include <cstdint>

namespace mirvo {

// The bytes searched for a line end: a line holds at most one byte less.
inline constexpr std::uint32_t searchWindow = 0xFFF0;  // 65520
// The bytes at the input's front from which the text decides its line end:
// one more than a search window, so that the LF after a first line that is
// one byte too long still counts, and the line is refused as under /U.
inline constexpr std::uint32_t lineEndSample = searchWindow + 1;  // 65521
// The longest line, and so the longest fixed-length record and the largest
// average line length that /F and /L accept.
inline constexpr std::uint32_t maxLineLength = searchWindow - 1;  // 65519
// The length of a key field without an explicit length: longer than any
// line, so the field runs to the line's end.
inline constexpr std::uint32_t wholeLine = searchWindow;
// Column and length of a key field saturate here (they are 16-bit).
inline constexpr std::uint32_t maxFieldNumber = 0xFFFF;  // 65535
// The average line length when /L gives none.
inline constexpr std::uint32_t defaultLineLength = 32;

inline constexpr std::uint32_t maxKeyFields = 64;
inline constexpr std::uint32_t maxLineEndLength = 15;

}  // namespace mirvo
