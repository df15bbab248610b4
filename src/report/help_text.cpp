// The help and version texts.
#include "report/help_text.h"

#include "shared/version.h"

namespace mirvo {

namespace {

// Two fixed texts are handed out as views of string literals, so nothing is built or allocated at
// run time and the views stay valid until the process ends. The help is also walked character by
// character during compilation, and an edit that breaks its layout stops the build. The version
// text does not pass through that check. In the raw literal, quotes and backslashes stand for
// themselves, and a closing parenthesis followed by a double quote would end it.
constexpr std::string_view helpText = R"(Usage: mirvo [OPTION]... < INPUT > OUTPUT
Sort the lines (or fixed-length records) of standard input to standard output,
through temporary files when the input is larger than memory. Options begin
with / or - and may be given in either case (/r, -R). There are no file
arguments: use `mirvo < file`, or `cat a b | mirvo` for several files.

Line ends: unless /U, /S or /F chooses, the text does. An LF without a CR
before it in the first 65521 bytes makes Linux text: lines end in LF, a CR
stays the last byte of its line, and Ctrl-Z is an ordinary byte. Otherwise it
is DOS text: lines end in CR LF, and the first Ctrl-Z ends the input, as it
does under /U and /S. /S13,10 asks for CR LF whatever the text holds.

  /U           lines end in LF
  /Sn[,n...]   lines end in these 1 to 15 byte values; /S0 for NUL-ended records
  /Fn          fixed-length records of n bytes (1 to 65519), no line ends
  /+n[,l]      key field, ascending: l bytes from column n (counted from 1)
  /-n[,l]      key field, descending; without l it runs to the end of the line
  /R           reverse the order, equal lines included
  /A           compare plain byte values, like LC_ALL=C sort
  /C[cc][,cp]  system table of country cc, code page cp (default; 0: current)
  /O[file]     the built-in table (code page 437), or 256 weights from file
  /B           binary input: Ctrl-Z (byte 26) never ends the input
  /Mn          work area of n bytes (suffix k or m); /M alone: automatic, from
               the input file's size; a pipe is sized as a 64 MiB file
  /Ln          average line length that sizes the work area (default 32)
  /D           report memory and the number of lines read on standard error
  /?           the classic usage screen on standard error (quote it: '/?');
               its "Default: CR,LF" is the classic line end, kept by CR LF text

Up to 64 key fields, the first one counting most; without any, the whole line
is the key. Equal keys keep their input order, and the default order ignores
case and accents: give /A before uniq, comm or join.

Numbers: decimal (255), hexadecimal after # (#FF), or radix#digits with a
radix from 2 to 32 (2#11111111, 8#377). Sizes may end in k or m (/M64m).

Temporary files MVnnnnnO.TMP and MVnnnnnI.TMP go to $TMP, else $TMPDIR, else
/tmp (a set but empty TMP: the current directory). They are removed however
the sort ends, an error or a signal included, short of SIGKILL.

Exit status: 0 sorted (or help shown), 1 error in the command line, 2 any
other error. Messages are one line each on standard error, in German: in a
UTF-8 locale UTF-8 text, followed by a line in English that names the culprit
(the argument, the file and the system's error), else code page 437 with
CR LF alone. On a terminal, a sort that runs longer than a second shows a
status line, gone before the first sorted line when the output is a pipe or
the terminal; MIRVO_PROGRESS=0 hides it.

The manual: man mirvo. The classic usage screen: mirvo '/?'.
)";

// Counting one column per byte holds only because everything outside printable ASCII is refused,
// tabs and carriage returns included.
constexpr bool fitsTheScreen(std::string_view text) {
  std::size_t column = 0;
  for (const char c : text) {
    // Tested before the range check, which would refuse LF (0x0A) as a control character.
    if (c == '\n') {
      column = 0;
      continue;
    }
    // Where char is signed, a byte such as 0x84 would be negative; the cast makes it 132, above
    // 0x7E, on every platform.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    // The 80th character of a line brings column to 80 and passes; the 81st fails. The LF itself
    // is not counted.
    if (++column > helpTextColumns) return false;
  }
  // The closing LF leaves a terminal's cursor at the start of a fresh line. Emptiness is tested
  // first because back() on an empty view is undefined.
  return !text.empty() && text.back() == '\n';
}
static_assert(fitsTheScreen(helpText), "the help is printable ASCII of at most 80 columns");

}  // namespace

std::string_view linuxHelpText() { return helpText; }

std::string_view versionText() {
  // Adjacent literals are joined at compile time, so MIRVO_VERSION must expand to a string
  // literal, not a number or a variable.
  return "mirvo " MIRVO_VERSION
         "\n"
         "Copyright (c) 2026 The MIRVO developers; released under the MIT licence.\n";
}

}  // namespace mirvo
