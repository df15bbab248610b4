// Whole outputs compared so that a failure shows where they part: the
// number of the first line that differs, that line on both sides and both
// sizes, instead of two texts of megabytes (or a bare "false").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo::test {

namespace same_output_detail {

// A line as it can be read in a test log: control and non-ASCII bytes as
// \xNN, and no more than 120 characters of it.
inline std::string shown(std::string_view line) {
  std::string text;
  for (const char c : line.substr(0, 120)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  if (line.size() > 120) text += "...";
  return "\"" + text + "\"";
}

// The line of `text` that holds byte `at`, with its LF (or the end).
inline std::string_view lineAt(std::string_view text, std::size_t at) {
  const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? end : end - start + 1);
}

}  // namespace same_output_detail

// Success when `actual` and `expected` are the same bytes; lines are
// counted by LF.
inline ::testing::AssertionResult sameOutput(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  using same_output_detail::lineAt;
  using same_output_detail::shown;
  const std::size_t common = std::min(actual.size(), expected.size());
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first -
      actual.begin());
  const std::size_t line =
      static_cast<std::size_t>(std::count(actual.begin(), actual.begin() + at, '\n')) + 1;
  return ::testing::AssertionFailure()
         << "the outputs differ first in line " << line << " (byte " << at
         << "): " << shown(lineAt(actual, at)) << " against the expected "
         << shown(lineAt(expected, at)) << "; " << actual.size() << " bytes against "
         << expected.size();
}

// The same for outputs already cut into lines.
inline ::testing::AssertionResult sameLines(const std::vector<std::string>& actual,
                                            const std::vector<std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  using same_output_detail::shown;
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t i = 0;
  while (i < common && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure()
         << "the lines differ first in line " << i + 1 << ": "
         << (i < actual.size() ? shown(actual[i]) : "(none)") << " against the expected "
         << (i < expected.size() ? shown(expected[i]) : "(none)") << "; " << actual.size()
         << " lines against " << expected.size();
}

}  // namespace mirvo::test
