// The status line of a long sort: when it is redrawn, and its text in the
// words it is handed, apart from the terminal that shows it
// (PosixPlatform::showProgress).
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
  // The words of the line; without them no line is shown.
  void setWording(ProgressWording wording) { wording_ = wording; }
  bool hasWording() const { return wording_ != nullptr; }

  // The line for `point` at `nowMs` (milliseconds since the start), or an
  // empty view while the line is to stay as it is. `bytesRead` and
  // `inputSize` are the wording's.
  std::string_view update(const ProgressPoint& point, std::uint64_t nowMs, std::uint64_t bytesRead,
                          std::uint64_t inputSize);

 private:
  ProgressWording wording_ = nullptr;
  std::uint64_t lastDrawMs_ = 0;
  bool drawn_ = false;
  std::array<char, 80> text_{};
};

}  // namespace mirvo::platform
