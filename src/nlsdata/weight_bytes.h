// The number coding of the weights' byte form, and the sections that the
// whole encoding and the tailoring both write and read
// (primary_weights_data.h gives the form).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "nlsdata/system_collation.h"

namespace mirvo::nlsdata::weight_bytes {

using Explicit = PrimaryWeights::Explicit;
using Implicit = PrimaryWeights::Implicit;
using Contraction = PrimaryWeights::Contraction;

constexpr std::uint32_t scalarEnd = 0x110000;

// ---- Numbers ----------------------------------------------------------------

class Writer {
 public:
  void number(std::uint64_t n) {
    while (n >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(n));
  }
  void difference(std::int64_t d) {
    number(d < 0 ? ((static_cast<std::uint64_t>(-(d + 1))) << 1) | 1
                 : static_cast<std::uint64_t>(d) << 1);
  }
  // A weight as the difference from the one written before it.
  void weight(std::uint32_t w) {
    difference(std::int64_t{w} - std::int64_t{last_});
    last_ = w;
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t last_ = 0;
};

// Reads what Writer wrote; once a read fails, every later one fails too.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool number(std::uint32_t& n) {
    std::uint64_t value = 0;
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      if (at_ == bytes_.size()) break;
      const std::uint8_t b = bytes_[at_++];
      value |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (value > 0xFFFFFFFFu) break;
        n = static_cast<std::uint32_t>(value);
        return true;
      }
    }
    ok_ = false;
    return false;
  }
  bool difference(std::int64_t& d) {
    std::uint32_t n = 0;
    if (!number(n)) return false;
    d = (n & 1) != 0 ? -static_cast<std::int64_t>(n >> 1) - 1 : static_cast<std::int64_t>(n >> 1);
    return true;
  }
  bool weight(std::uint32_t& w) {
    std::int64_t d = 0;
    if (!difference(d)) return false;
    const std::int64_t value = std::int64_t{last_} + d;
    if (value <= 0 || value >= largestWeightLimit) return ok_ = false;
    w = last_ = static_cast<std::uint32_t>(value);
    return true;
  }
  // A count of items that each take at least one byte: never more than the
  // bytes left, so a damaged count cannot ask for a huge allocation.
  bool count(std::uint32_t& n) { return number(n) && (n <= bytes_.size() - at_ || (ok_ = false)); }
  // All read, but for up to three zero bytes: a data file's section is
  // padded to a word.
  bool atEnd() const {
    return ok_ && bytes_.size() - at_ < 4 &&
           std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end(),
                       [](std::uint8_t b) { return b == 0; });
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
  std::uint32_t last_ = 0;
};

// ---- The sections ---------------------------------------------------------------

void writeContraction(Writer& out, const PrimaryWeights& w, const Contraction& c);
bool readContraction(Reader& in, PrimaryWeights& w);
// The code points with weights of their own, each after the gap from the
// one after the code point before it; their weights go into `pool`.
void writeExplicit(Writer& out, const std::vector<Explicit>& entries,
                   const std::vector<std::uint32_t>& pool);
bool readExplicit(Reader& in, std::vector<Explicit>& entries, std::vector<std::uint32_t>& pool);
void writeImplicit(Writer& out, const std::vector<Implicit>& ranges);
bool readImplicit(Reader& in, std::vector<Implicit>& ranges);
void writeContractions(Writer& out, const PrimaryWeights& w);
bool readContractions(Reader& in, PrimaryWeights& w);

}  // namespace mirvo::nlsdata::weight_bytes
