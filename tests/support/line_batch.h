// The lines of one batch back to back in one block of text, numbered in
// input order from slot 1 on, as the batch sort takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streams/line_stream.h"

namespace mirvo::test {

struct Batch {
  std::string text;
  std::vector<LineRef> lines = std::vector<LineRef>(1);  // slot 0 is the sort's scratch slot

  void add(const std::string& line) {
    lines.push_back({static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint16_t>(line.size()),
                     static_cast<std::uint16_t>(lines.size())});
    text += line;
  }
  const std::uint8_t* base() const { return reinterpret_cast<const std::uint8_t*>(text.data()); }
};

}  // namespace mirvo::test
