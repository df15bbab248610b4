// Files read and written whole, by the tools that make the program's data
// at build time (and by the tests that read what they made). The program
// itself reads and writes through the platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace mirvo {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::vector<std::uint8_t> readWholeFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  return bytes;
}

// Writes `bytes` as the file at `path`; false, with the system's words for
// the failure on standard error and no file left behind, unless every byte
// was written.
inline bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(path);
    std::remove(path);
    return false;
  }
  return true;
}

}  // namespace mirvo
