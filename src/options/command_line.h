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

namespace mirvo {

struct Context;

void parseCommandLine(Context& ctx);

// The digit value of `c` when it is a digit of `radix`.
std::optional<std::uint32_t> digitValue(char c, std::uint32_t radix);
// Decimal, #hex or radix#digits; fatal when malformed.
std::optional<std::uint32_t> parseNumber(Context& ctx);
// A number with an optional k/K or m/M suffix.
std::optional<std::uint32_t> parseSize(Context& ctx);
// n[,l] of /+ and /-, appended to the key fields.
void parseKeyField(Context& ctx, std::uint16_t descending);
// True when a name was read into `buffer`.
bool parseFileName(Context& ctx, char* buffer);

}  // namespace mirvo
