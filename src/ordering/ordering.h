// The output order: `LineOrder` defines it, `sortBatch` applies it to a
// batch in memory, and the merge applies it to the heads of runs.
//
// The order is total: lines equal in every key field are ordered by their
// sequence numbers, so the sort is stable, and under /R their order is
// reversed too, which makes the /R output the exact reverse of the output
// without it.
#pragma once

#include <cstdint>
#include <span>

#include "options/settings.h"
#include "streams/line_stream.h"

namespace mirvo {

// Everything a comparison reads, gathered once per run: the key fields as
// they stand after the derived settings, the table (nullptr for plain
// bytes) and the base that `LineRef::text` is counted from.
class LineOrder {
 public:
  LineOrder() = default;
  LineOrder(const SortSettings& settings, const std::uint8_t* table, const std::uint8_t* base);

  // True when `a` comes before `b`. Lines with the same sequence are equal.
  bool before(const LineRef& a, const LineRef& b) const;

 private:
  int compareField(const KeyField& field, const std::uint8_t* x, std::uint32_t xLength,
                   const std::uint8_t* y, std::uint32_t yLength) const;

  const KeyField* fields_ = nullptr;
  std::uint32_t fieldCount_ = 0;
  bool reverse_ = false;
  bool wholeLineAscending_ = false;
  const std::uint8_t* table_ = nullptr;
  const std::uint8_t* base_ = nullptr;
};

// Sorts `slots[1]` to the last slot by `order`; `slots[0]` is the sort's
// scratch slot and is overwritten. A batch of n lines is the LineIndex's
// slots 0 to n.
void sortBatch(std::span<LineRef> slots, const LineOrder& order);

}  // namespace mirvo
