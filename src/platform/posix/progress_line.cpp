// The status line of a long sort.
#include "platform/posix/progress_line.h"

#include <unistd.h>

#include <algorithm>

namespace mirvo::platform {

volatile std::sig_atomic_t statusLineColumns = 0;

void eraseStatusLine() {
  const auto columns = static_cast<std::size_t>(statusLineColumns);
  if (columns == 0) return;
  // Zeroed before the write, so a call from a signal handler that interrupts this one returns at
  // once.
  statusLineColumns = 0;
  std::array<char, 2 * 80 + 2> text{};
  std::size_t length = 0;
  text[length++] = '\r';
  // Stops after 160 blanks, which with the two carriage returns fill the 162 bytes exactly.
  for (std::size_t i = 0; i < columns && i + 2 < text.size(); ++i) text[length++] = ' ';
  text[length++] = '\r';
  const ssize_t ignored = write(2, text.data(), length);
  static_cast<void>(ignored);
}

std::string_view ProgressLine::update(const ProgressPoint& point, std::uint64_t nowMs,
                                      std::uint64_t bytesRead, std::uint64_t inputSize) {
  if (wording_ == nullptr || nowMs < progressDelayMs) return {};
  // Drawn at 1000, the line stays until 1249 and changes at 1250.
  if (drawn_ && nowMs - lastDrawMs_ < progressIntervalMs) return {};
  drawn_ = true;
  lastDrawMs_ = nowMs;
  const std::size_t length = std::min(wording_(point, bytesRead, inputSize, text_), text_.size());
  // The view points into `text_`, so the next redraw overwrites it.
  return {text_.data(), length};
}

}  // namespace mirvo::platform
