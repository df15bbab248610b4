// The command-line scanner, the option table and the argument parsers.
//
// Options begin with a slash or a hyphen-minus, option letters are folded to
// upper case (letters only), an argument follows its letter directly, options
// may be joined without blanks, and the first error ends the program. Every
// parser works on the one cursor of the start-up record and leaves it on the
// first character that it did not use.
#pragma once

#include <cstdint>
#include <optional>

#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"

namespace mirvo {

// Fills the settings from the argument string; fatal at the first error.
void parseCommandLine(Startup& startup, SortSettings& settings, FatalSink& sink);

// The digit value of `c` when it is a digit of `radix`.
std::optional<std::uint32_t> digitValue(char c, std::uint32_t radix);
// Decimal, #hex or radix#digits; fatal when malformed.
std::optional<std::uint32_t> parseNumber(Startup& startup, FatalSink& sink);
// A number with an optional k/K or m/M suffix.
std::optional<std::uint32_t> parseSize(Startup& startup, FatalSink& sink);
// n[,l] of /+ and /-, appended to the key fields.
void parseKeyField(Startup& startup, SortSettings& settings, FatalSink& sink, bool descending);
// True when a name was read into `buffer`.
bool parseFileName(Startup& startup, char* buffer);

}  // namespace mirvo
