// The collation data file's layout as the tests read it, apart from the
// program's own reader: the words of the header, the directory, the pairs
// of the index, and the CRC-32 bit by bit as its definition gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mirvo::test {

inline std::uint32_t dataWordAt(const std::string& file, std::size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) {
    w = (w << 8) | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]);
  }
  return w;
}

inline void setDataWordAt(std::string& file, std::size_t at, std::uint32_t w) {
  for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<char>(w >> (8 * i));
}

inline std::uint32_t crc32BitByBit(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = at; i < at + size; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

// Magic, file size, section count; the directory of 16-byte entries (kind,
// offset, size, checksum); the header's checksum over all of that.
inline std::size_t dataSectionCount(const std::string& file) { return dataWordAt(file, 12); }
inline std::size_t dataHeaderEnd(const std::string& file) {
  return 16 + 16 * dataSectionCount(file);
}
inline std::size_t dataDirectoryEntry(std::size_t section) { return 16 + 16 * section; }

struct DataSection {
  std::uint32_t kind;
  std::size_t offset;
  std::size_t size;
};

inline DataSection dataSection(const std::string& file, std::size_t n) {
  const std::size_t at = dataDirectoryEntry(n);
  return {dataWordAt(file, at), dataWordAt(file, at + 4), dataWordAt(file, at + 8)};
}

// The section of `kind` that the index names for the pair.
inline std::optional<std::size_t> dataSectionOf(const std::string& file, std::uint32_t country,
                                                std::uint32_t codePage, std::uint32_t kind) {
  const DataSection index = dataSection(file, 0);
  std::size_t at = index.offset + 4;
  for (std::uint32_t p = 0; p < dataWordAt(file, index.offset); ++p) {
    const std::uint32_t count = dataWordAt(file, at + 8);
    if (dataWordAt(file, at) == country && dataWordAt(file, at + 4) == codePage) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = dataWordAt(file, at + 12 + 4 * std::size_t{i});
        if (dataSection(file, n).kind == kind) return n;
      }
    }
    at += 12 + 4 * std::size_t{count};
  }
  return std::nullopt;
}

// Gives the pair of `country` and `codePage` the code page `to` in the
// index, with sums to match; false when the index does not hold the pair.
inline bool relabelDataPair(std::string& file, std::uint32_t country, std::uint32_t codePage,
                            std::uint32_t to);

// Sets the checksum of section `n`, and the header's, to what the bytes now
// hold: a file damaged this way passes every check.
inline void resumDataSection(std::string& file, std::size_t n) {
  const DataSection s = dataSection(file, n);
  setDataWordAt(file, dataDirectoryEntry(n) + 12, crc32BitByBit(file, s.offset, s.size));
  setDataWordAt(file, dataHeaderEnd(file), crc32BitByBit(file, 0, dataHeaderEnd(file)));
}

inline bool relabelDataPair(std::string& file, std::uint32_t country, std::uint32_t codePage,
                            std::uint32_t to) {
  const DataSection index = dataSection(file, 0);
  std::size_t at = index.offset + 4;
  for (std::uint32_t p = 0; p < dataWordAt(file, index.offset); ++p) {
    if (dataWordAt(file, at) == country && dataWordAt(file, at + 4) == codePage) {
      setDataWordAt(file, at + 4, to);
      resumDataSection(file, 0);
      return true;
    }
    at += 12 + 4 * std::size_t{dataWordAt(file, at + 8)};
  }
  return false;
}

}  // namespace mirvo::test
