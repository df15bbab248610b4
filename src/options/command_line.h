// The command-line scanner, the option table and the argument parsers.
//
// Options begin with a slash or a hyphen-minus, option letters are folded to
// upper case (letters only), an argument follows its letter directly, options
// may be joined without blanks, and the first error ends the program. Every
// parser works on the scanner's cursor and leaves it on the first character
// that it did not use.
#pragma once

#include <cstdint>
#include <optional>

#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"

namespace mirvo {

// Fills the settings from the argument string; fatal at the first error.
void parseCommandLine(const Startup& startup, SortSettings& settings, FatalSink& sink);

// The scanner's place in the argument string.
struct ArgumentCursor {
  const char* at;
  // The argument string's first character, so that a message can name the
  // word that holds an error; nothing: the word from `at` on.
  const char* begin = nullptr;

  char current() const { return *at; }
  void advance() { ++at; }
};

// The digit value of `c` when it is a digit of `radix`.
std::optional<std::uint32_t> digitValue(char c, std::uint32_t radix);
// Decimal, #hex or radix#digits; fatal when malformed.
std::optional<std::uint32_t> parseNumber(ArgumentCursor& cursor, FatalSink& sink);
// A number with an optional k/K or m/M suffix.
std::optional<std::uint32_t> parseSize(ArgumentCursor& cursor, FatalSink& sink);
// n[,l] of /+ and /-, appended to the key fields.
void parseKeyField(ArgumentCursor& cursor, SortSettings& settings, FatalSink& sink,
                   bool descending);
// True when a name of at most `limit` characters was read into `buffer`,
// which has room for them and a NUL.
bool parseFileName(ArgumentCursor& cursor, char* buffer, std::uint32_t limit);

}  // namespace mirvo
