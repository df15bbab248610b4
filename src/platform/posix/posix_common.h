// What the files of the POSIX layer share: the error numbers for errno,
// the check of a regular file, the user's character set, console text as
// UTF-8, and the clock of the status line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace mirvo::platform {

// The system's error numbers for errno values; what has none of its own is
// errorGeneral. Each call is kept as the last failure that errno explained,
// for the system's own words on it.
ApiRet fromErrno(int error);
struct ErrnoFailure {
  ApiRet rc = noError;
  int error = 0;
};
extern ErrnoFailure lastErrnoFailure;

// Whether `fd` is a regular file, which a read leaves short only at its
// end.
bool isRegularFile(int fd);

// A character-set name, held without taking memory: the message that says
// memory ran out is written through the console conversion, which asks for
// the character set.
struct CharsetName {
  char text[64] = {};

  CharsetName(const char* name, std::size_t length) {
    length = std::min(length, sizeof text - 1);
    std::memcpy(text, name, length);
  }
};

// The character set of the user's locale. A locale that is named but not
// installed still says its character set in its name (de_DE.ISO-8859-1),
// which is what the user's text is in; only without one is it ASCII.
CharsetName currentCharset();

// Console text as the terminal, pipe or file of a UTF-8 locale takes it:
// the code page 437 bytes `from` to `to` of `text` (`count` bytes in all, so
// that a CR LF across the end of the stretch is seen) as UTF-8, with a CR
// that ends a line left out. `out` takes up to three bytes for each byte;
// gives the bytes put there.
std::uint32_t consoleUtf8(const std::uint8_t* text, std::uint32_t count, std::uint32_t from,
                          std::uint32_t to, std::uint8_t* out);

// Milliseconds of a clock that only goes forward.
std::uint64_t monotonicMs();

}  // namespace mirvo::platform
