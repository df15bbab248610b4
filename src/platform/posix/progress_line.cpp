// The status line of a long sort.
#include "platform/posix/progress_line.h"

#include <unistd.h>

#include <algorithm>

#include "shared/decimal.h"
#include "shared/messages.h"

namespace mirvo::platform {

// Composes the status line's text in a fixed buffer and blanks the line on standard error.
// ProgressLine::update decides whether a redraw is due and then rebuilds the whole text through
// the append helpers, writing nothing itself. eraseStatusLine needs only the column count below,
// so a signal handler can call it without a ProgressLine.
volatile std::sig_atomic_t statusLineColumns = 0;

void eraseStatusLine() {
  const auto columns = static_cast<std::size_t>(statusLineColumns);
  if (columns == 0) return;
  statusLineColumns = 0;
  std::array<char, 2 * 80 + 2> text{};
  std::size_t length = 0;
  text[length++] = '\r';
  // At most 160 blanks, which with both carriage returns fill the 162 bytes exactly.
  for (std::size_t i = 0; i < columns && i + 2 < text.size(); ++i) text[length++] = ' ';
  text[length++] = '\r';
  const ssize_t ignored = write(2, text.data(), length);
  static_cast<void>(ignored);
}

std::string_view ProgressLine::update(const ProgressPoint& point, std::uint64_t nowMs,
                                      std::uint64_t bytesRead, std::uint64_t inputSize) {
  if (nowMs < progressDelayMs) return {};
  if (drawn_ && nowMs - lastDrawMs_ < progressIntervalMs) return {};
  drawn_ = true;
  lastDrawMs_ = nowMs;
  length_ = 0;
  if (point.pass == 0) {
    append(progressTexts.reading);
    appendNumber(bytesRead >> 20);
    append(progressTexts.megabytesRead);
    if (inputSize != 0) {
      append(" (");
      appendShare(bytesRead, inputSize);
      append(")");
    }
  } else {
    append(progressTexts.merging);
    appendNumber(point.pass);
    append(progressTexts.of);
    // Keeps the total from falling below the current pass: pass 5 with 4 expected shows 5 as both.
    appendNumber(std::max(point.pass, point.passes));
    // A pass reads runs that hold what standard input gave, line for line.
    if (bytesRead != 0) {
      append(", ");
      appendShare(point.passBytes, bytesRead);
    }
  }
  // The view points into text_, so the next redraw overwrites it.
  return {text_.data(), length_};
}

void ProgressLine::append(std::string_view piece) {
  // Text beyond the 80 bytes is cut off.
  const std::size_t count = std::min(piece.size(), text_.size() - length_);
  std::copy_n(piece.begin(), count, text_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += count;
}

void ProgressLine::appendNumber(std::uint64_t value) {
  std::array<char, 20> digits{};
  placeDecimal(value, digits.data() + digits.size() - 1);
  // Bytes before the number are still 0, not the character '0': 42 leaves 18 to skip.
  const auto first = std::find_if(digits.begin(), digits.end(), [](char c) { return c != 0; });
  append({first, digits.end()});
}

// In whole percent, never 100 before the phase is over.
void ProgressLine::appendShare(std::uint64_t done, std::uint64_t total) {
  // The total must not be 0, which update checks before both calls.
  const std::uint64_t percent = std::min<std::uint64_t>(done * 100 / total, 99);
  appendNumber(percent);
  append(" %");
}

}  // namespace mirvo::platform
