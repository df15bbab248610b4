// How the character weights' images are laid out: arrays one after the
// other, each on a boundary of 64 bytes, after a header of 64-bit words
// that gives their lengths. The images are made at build time by this same
// program and read where they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "collate/lookup_table.h"

namespace mirvo::image_layout {

inline constexpr std::size_t alignment = 64;
inline constexpr std::size_t magicSize = 8;
// The header of each image: the magic and its words, on two boundaries.
inline constexpr std::size_t headerBytes = 2 * alignment;

inline void pad(std::vector<std::uint8_t>& out) {
  while (out.size() % alignment != 0) out.push_back(0);
}

template <typename T>
void append(std::vector<std::uint8_t>& out, const T* data, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
  pad(out);
}

// The magic and the header's words, padded to `headerSize`.
inline std::vector<std::uint8_t> header(const char (&magic)[magicSize],
                                        std::span<const std::uint64_t> words,
                                        std::size_t headerSize) {
  std::vector<std::uint8_t> out(magic, magic + magicSize);
  for (const std::uint64_t w : words) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&w);
    out.insert(out.end(), bytes, bytes + sizeof w);
  }
  out.resize(headerSize, 0);
  return out;
}

// Reads an image's header words and then its arrays in order.
class ImageReader {
 public:
  ImageReader(std::span<const std::uint8_t> image, std::size_t headerSize)
      : image_(image), at_(headerSize) {}
  bool hasMagic(const char (&magic)[magicSize]) const {
    return image_.size() >= at_ && std::memcmp(image_.data(), magic, magicSize) == 0;
  }
  std::uint64_t word(std::size_t n) const {
    std::uint64_t w = 0;
    std::memcpy(&w, image_.data() + magicSize + 8 * n, sizeof w);
    return w;
  }
  template <typename T>
  LookupTable<T> next(std::size_t count) {
    const auto* data = reinterpret_cast<const T*>(image_.data() + at_);
    at_ += (count * sizeof(T) + alignment - 1) / alignment * alignment;
    return LookupTable<T>::viewOf({data, count});
  }

 private:
  std::span<const std::uint8_t> image_;
  std::size_t at_;
};

}  // namespace mirvo::image_layout
