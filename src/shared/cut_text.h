// A text put together piece by piece in a buffer of fixed size, cut where
// the buffer ends: the line after a message, its pieces, the status line.
// It takes no memory, so that the message for a lack of memory can use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace mirvo {

class CutText {
 public:
  explicit CutText(std::span<char> buffer) : buffer_(buffer) {}

  void put(std::string_view text) {
    const std::size_t n = std::min(text.size(), buffer_.size() - length_);
    if (n != 0) std::memcpy(buffer_.data() + length_, text.data(), n);
    length_ += n;
  }

  std::size_t length() const { return length_; }
  std::string_view view() const { return {buffer_.data(), length_}; }

 private:
  std::span<char> buffer_;
  std::size_t length_ = 0;
};

}  // namespace mirvo
