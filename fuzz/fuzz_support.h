// What the fuzz targets share: taking choices from the fuzz bytes, failing
// loudly, and two small models that the program is checked against.
//
// The models are written from the rules of the format and of the order, not
// from the program's code: `cutLines` cuts bytes into lines the way a line
// end (or a record length) and the 65520-byte search window define them,
// and `KeyOrder` compares two lines weight by weight through the key
// fields. They are slow and simple on purpose.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "shared/messages.h"
#include "support/message.h"
#include "support/utf8_oracle.h"

namespace mirvo::test {

// A check failed: the fuzzer (or the replay program) sees an abort.
[[noreturn]] inline void fuzzFailure(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void require(bool ok, const std::string& what) {
  if (!ok) fuzzFailure(what);
}

// Takes choices off the front of the fuzz bytes; past their end every
// choice is 0, so that short inputs still make a whole test case.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  // A value from 0 to n - 1.
  std::uint32_t below(std::uint32_t n) { return n <= 256 ? byte() % n : word() % n; }
  bool flag() { return (byte() & 1) != 0; }
  std::size_t left() const { return size_ - at_; }
  std::string take(std::size_t n) {
    n = std::min(n, left());
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }
  std::string rest() { return take(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Whether `text` is exactly one message of the table.
inline bool isOneMessage(const std::string& text) {
  return std::any_of(messageTexts.begin(), messageTexts.end(),
                     [&](std::string_view m) { return text == m; });
}

// Shows bytes for a diagnostic: printable ones as they are, others as \xNN.
inline std::string visible(std::string_view bytes, std::size_t limit = 200) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// ---- Cutting lines --------------------------------------------------------

inline constexpr std::size_t lineWindow = 65520;

// How lines end: a line end of 1 to 15 bytes, or records of a fixed length.
struct LineLayout {
  std::string lineEnd;
  std::uint32_t recordLength = 0;  // not 0: records, and `lineEnd` is empty
};

// The option that selects a line layout, and the layout.
struct LayoutOption {
  const char* option;
  LineLayout lines;
};

struct CutLines {
  enum class End { complete, partialLast, tooLong };
  std::vector<std::string> lines;
  End end = End::complete;
};

// Each line runs to the first complete line end that lies within 65520
// bytes of its start. None within the window: the line is too long when the
// window was full, else it is the last line and has no line end. A record
// is `recordLength` bytes; a shorter rest is a partial last record.
inline CutLines cutLines(std::string_view data, const LineLayout& layout) {
  CutLines cut;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t window = std::min(data.size() - at, lineWindow);
    if (layout.recordLength != 0) {
      if (window < layout.recordLength) break;
      cut.lines.emplace_back(data.substr(at, layout.recordLength));
      at += layout.recordLength;
      continue;
    }
    const std::size_t found = data.substr(at, window).find(layout.lineEnd);
    if (found != std::string_view::npos) {
      cut.lines.emplace_back(data.substr(at, found));
      at += found + layout.lineEnd.size();
      continue;
    }
    if (window == lineWindow) {
      cut.end = CutLines::End::tooLong;
      return cut;
    }
    break;
  }
  if (at < data.size()) {
    cut.lines.emplace_back(data.substr(at));
    cut.end = CutLines::End::partialLast;
  }
  return cut;
}

inline std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string out;
  for (const std::string& line : lines) out += line + lineEnd;
  return out;
}

// ---- The order of lines ---------------------------------------------------

struct KeyFieldModel {
  std::uint32_t column = 0;  // counted from 0
  std::uint32_t length = 65520;
  bool descending = false;
};

// Compares lines by their key fields only; ties are the caller's.
class KeyOrder {
 public:
  // `weights` empty: plain byte values; `utf8`: the UTF-8 model instead.
  KeyOrder(std::vector<KeyFieldModel> fields, std::optional<std::array<std::uint8_t, 256>> weights,
           bool utf8 = false)
      : fields_(std::move(fields)), weights_(weights), utf8_(utf8) {
    if (fields_.empty()) fields_.push_back(KeyFieldModel{});
  }

  // What a line weighs in each field: the weights of the field's bytes, or
  // under UTF-8 of its characters, from its column on, as far as its length
  // and the line reach. Fields compare weight by weight, a field that ends
  // first coming first, as the lines themselves compare position by position.
  using Key = std::vector<std::vector<std::uint32_t>>;
  Key keyOf(std::string_view line) const {
    Key key;
    for (const KeyFieldModel& field : fields_) {
      const std::string_view stretch = field.column >= line.size()
                                           ? std::string_view()
                                           : line.substr(field.column, field.length);
      if (utf8_) {
        key.push_back(utf8OracleWeights(utf8Weights_, stretch));
        continue;
      }
      std::vector<std::uint32_t>& weights = key.emplace_back();
      for (const char c : stretch) weights.push_back(weight(c));
    }
    return key;
  }

  // Negative: a first; positive: b first; 0: equal in every field. A sort
  // of many lines takes each line's key once and compares the keys.
  int compare(const Key& a, const Key& b) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // A descending field looks at the two lines the other way round.
      const std::vector<std::uint32_t>& x = fields_[i].descending ? b[i] : a[i];
      const std::vector<std::uint32_t>& y = fields_[i].descending ? a[i] : b[i];
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  int compare(std::string_view a, std::string_view b) const { return compare(keyOf(a), keyOf(b)); }

 private:
  std::uint32_t weight(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return weights_ ? (*weights_)[b] : b;
  }

  std::vector<KeyFieldModel> fields_;
  std::optional<std::array<std::uint8_t, 256>> weights_;
  bool utf8_ = false;
  PrimaryWeights utf8Weights_ = utf8ModelWeights();
};

// Folds a to z onto A to Z: a table with equal weights for different bytes.
inline std::array<std::uint8_t, 256> caseFoldWeights() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] =
        static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  }
  return table;
}

// Where the first difference of two outputs lies, for a diagnostic.
inline std::string firstDifference(const std::string& got, const std::string& wanted) {
  const auto mismatch = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
  const auto at = static_cast<std::size_t>(mismatch.first - got.begin());
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "outputs differ at byte " + std::to_string(at) + " (got " + std::to_string(got.size()) +
         " bytes, wanted " + std::to_string(wanted.size()) +
         ")\n  got:    " + visible(std::string_view(got).substr(std::min(from, got.size()), 120)) +
         "\n  wanted: " +
         visible(std::string_view(wanted).substr(std::min(from, wanted.size()), 120));
}

}  // namespace mirvo::test
