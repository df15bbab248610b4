// Whether a batch sort's result is in the order of its line order, checked
// without sorting again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "streams/line_stream.h"

namespace mirvo::test {

// Success when `sorted` holds the lines of `input` in the order of
// `order.before`: each line once, and each line before the next. With the
// sequence deciding between equal keys that order is total and allows one
// arrangement only.
template <class Order>
::testing::AssertionResult inTheOrderOf(const Order& order, std::span<const LineRef> input,
                                        std::span<const LineRef> sorted) {
  const auto sequences = [](std::span<const LineRef> lines) {
    std::vector<std::uint16_t> numbers;
    for (const LineRef& line : lines) numbers.push_back(line.sequence);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  if (sequences(input) != sequences(sorted)) {
    return ::testing::AssertionFailure() << "the sort lost or repeated lines";
  }
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (!order.before(sorted[i - 1], sorted[i])) {
      return ::testing::AssertionFailure()
             << "line " << sorted[i - 1].sequence << " at place " << i - 1
             << " does not come before line " << sorted[i].sequence;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mirvo::test
