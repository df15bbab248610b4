// The usage screen that /? shows on standard error before the program ends.
//
// The screen is one fixed block of code page 437 bytes, 79 columns wide: an
// empty line, three head lines with the logo and the version, then a frame of
// box-drawing characters around the option summary and the purpose lines. It
// starts with CR LF, ends with the bottom corner of the frame and no line end,
// and is handed to fatalMessage unchanged, so it is NUL-terminated.
#pragma once

#include <cstddef>

namespace mirvo {

// The usage screen: 1863 bytes of code page 437 followed by a NUL.
const char* usageText();
inline constexpr std::size_t usageTextLength = 1863;

}  // namespace mirvo
