// A run's last line, found from the run's end.
#include "merge/run_rest.h"

#include <cstring>

#include "shared/limits.h"

namespace mirvo {

bool lastLineFoundFromEnd(const LineEnd& lineEnd, std::uint32_t fixedLength) {
  if (fixedLength != 0) return true;
  // No proper prefix of the line end may also be its suffix: then no two
  // line ends overlap, and the forward cut ends a line at every one.
  const std::uint32_t length = lineEnd.length();
  for (std::uint32_t k = 1; k < length; ++k) {
    if (std::memcmp(lineEnd.data(), lineEnd.data() + length - k, k) == 0) return false;
  }
  return true;
}

std::optional<LineAt> lastLineOf(const LineEnd& lineEnd, std::uint32_t fixedLength,
                                 const std::uint8_t* tail, std::uint32_t size) {
  if (fixedLength != 0) {
    if (size < fixedLength) return std::nullopt;
    return LineAt{size - fixedLength, fixedLength};
  }
  const std::uint32_t length = lineEnd.length();
  if (size < length || std::memcmp(tail + size - length, lineEnd.data(), length) != 0) {
    return std::nullopt;
  }
  const std::uint8_t last = lineEnd.bytes[length - 1];
  const std::uint32_t lineEndsAt = size - length;
  // The line end before the last line ends at `end`, at most `lineEndsAt`.
  std::uint32_t end = lineEndsAt;
  while (end >= length) {
    const void* hit = memrchr(tail + length - 1, last, end - length + 1);
    if (hit == nullptr) break;
    const auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - tail);
    if (std::memcmp(tail + at + 1 - length, lineEnd.data(), length) == 0) {
      const std::uint32_t lineLength = lineEndsAt - (at + 1);
      if (lineLength > maxLineLength) return std::nullopt;
      return LineAt{at + 1, lineLength};
    }
    end = at;  // a false start: look before it
  }
  return std::nullopt;
}

}  // namespace mirvo
