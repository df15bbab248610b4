// The status line of a long sort: what it says and when it is redrawn,
// apart from the terminal that shows it (PosixPlatform::showProgress).
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace mirvo::platform {

// The line first shows once the sort has run this long, and is redrawn at
// most this often: a sort of a second or less never shows it, and a long
// one rewrites it a few times a second.
inline constexpr std::uint64_t progressDelayMs = 1000;
inline constexpr std::uint64_t progressIntervalMs = 250;

// The columns that the status line takes on standard error, 0 while none is
// shown. A signal that ends the process erases it too.
extern volatile std::sig_atomic_t statusLineColumns;

// Blanks over the status line and back to its start, so that what follows
// begins on a clean line; nothing when none is shown. Async-signal-safe.
void eraseStatusLine();

class ProgressLine {
 public:
  // The line for `point` at `nowMs` (milliseconds since the start), or an
  // empty view while the line is to stay as it is. `bytesRead` is what
  // standard input has given so far; `inputSize` what a file on standard
  // input held when reading began, 0 when that is not known.
  std::string_view update(const ProgressPoint& point, std::uint64_t nowMs, std::uint64_t bytesRead,
                          std::uint64_t inputSize);

 private:
  void append(std::string_view piece);
  void appendNumber(std::uint64_t value);
  void appendShare(std::uint64_t done, std::uint64_t total);

  std::uint64_t lastDrawMs_ = 0;
  bool drawn_ = false;
  std::array<char, 80> text_{};
  std::size_t length_ = 0;
};

}  // namespace mirvo::platform
