// The words of the status line that a long sort shows on a terminal, in
// the language of the messages. The POSIX layer only draws, rewrites and
// erases the line; the driver hands it this wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace mirvo {

// The line for `point` into `text`, cut at its end; the number of chars.
// `bytesRead` is what standard input has given so far; `inputSize` what a
// file on standard input held when reading began, 0 when that is not
// known. The share done is in whole percent, never 100 before the phase is
// over.
std::size_t progressText(const ProgressPoint& point, std::uint64_t bytesRead,
                         std::uint64_t inputSize, std::span<char> text);

}  // namespace mirvo
