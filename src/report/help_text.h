// The answers to the Linux conventions `--help` and `--version`, on
// standard output.
//
// Unlike the classic usage screen of /? (code page 437, German, framed),
// the help is plain English text of ASCII characters only, so it reads the
// same in every locale's character set, on a terminal, through a pipe or in
// a file; no line is wider than 80 columns.
#pragma once

#include <cstddef>
#include <string_view>

namespace mirvo {

std::string_view linuxHelpText();
// `mirvo` and MIRVO_VERSION, then the copyright and licence line.
std::string_view versionText();

inline constexpr std::size_t helpTextColumns = 80;

}  // namespace mirvo
