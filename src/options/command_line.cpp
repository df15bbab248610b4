// The command-line scanner, the option handlers and the argument parsers.
//
// Sections: character classes, argument parsers, option handlers with the
// option table, and the scanner.
#include "options/command_line.h"

#include <array>
#include <string_view>

#include "options/settings.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"

namespace mirvo {

namespace {

// Ceiling for every number and size read here: a larger value is cut to this one instead of
// wrapping round to a small one.
constexpr std::uint32_t saturated = 0xFFFFFFFFu;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSwitch(char c) { return c == '/' || c == '-'; }

// The word of the argument string that holds the cursor, as it was typed
// (the arguments are joined with one blank each); at a blank or at the
// end, the word before it. A cursor without its string's start gives the
// word from the cursor on.
std::string_view wordAtCursor(const ArgumentCursor& cursor) {
  const char* start = cursor.at;
  // Looks at the character before `start`, so a cursor on a blank or on the closing NUL still
  // walks back into the word just read. After "/M0" the cursor is on the NUL and the result is
  // "/M0".
  if (cursor.begin != nullptr) {
    while (start != cursor.begin && !isBlank(start[-1])) --start;
  }
  const char* end = cursor.at;
  while (*end != 0 && !isBlank(*end)) ++end;
  return {start, static_cast<std::size_t>(end - start)};
}

// A command-line error: its message, about the word that holds it.
[[noreturn]] void commandLineError(const ArgumentCursor& cursor, FatalSink& sink, Message message,
                                   About about = About::argument) {
  const std::string_view word = wordAtCursor(cursor);
  fatalMessage(sink, message, Culprit{about, word, word, noError});
}

// Where an option must begin stands something else: a word that is no
// option at all (a file name, most likely), or the rest of an option word.
[[noreturn]] void notAnOption(const ArgumentCursor& cursor, FatalSink& sink) {
  const std::string_view word = wordAtCursor(cursor);
  // The word starts at the cursor, so no part of it was taken as an option and the whole word is
  // reported.
  if (word.data() == cursor.at) {
    fatalMessage(sink, Message::extraCharacters, Culprit{About::notAnOption, word, word, noError});
  }
  // Offset of the unused rest within its word: in "/Rfile" the cursor stands on 'f', the offset is
  // 2 and the rest is "file".
  const auto at = static_cast<std::size_t>(cursor.at - word.data());
  fatalMessage(sink, Message::extraCharacters,
               Culprit{About::notAnOptionIn, word, word.substr(at), noError});
}

}  // namespace

// ---- Argument parsers -----------------------------------------------------

std::optional<std::uint32_t> digitValue(char c, std::uint32_t radix) {
  // Letters count on from 10 in either case, whatever the radix, and the radix test at the end
  // rejects those too large: 'G' gives 16, which is no digit in radix 16.
  std::uint32_t value;
  if (c >= '0' && c <= '9') {
    value = static_cast<std::uint32_t>(c - '0');
  } else if (c >= 'A' && c <= 'Z') {
    value = static_cast<std::uint32_t>(c - 'A') + 10;
  } else if (c >= 'a' && c <= 'z') {
    value = static_cast<std::uint32_t>(c - 'a') + 10;
  } else {
    return std::nullopt;
  }
  if (value >= radix) return std::nullopt;
  return value;
}

namespace {

// Saturating at 4294967295; nothing when no digit stands at the cursor.
std::optional<std::uint32_t> parseDigits(ArgumentCursor& cursor, std::uint32_t radix) {
  std::optional<std::uint32_t> digit = digitValue(cursor.current(), radix);
  if (!digit) return std::nullopt;
  // 64 bits wide, so a value already at the ceiling can be multiplied by a radix of up to 32 and
  // still be compared before it is cut. Digits past the ceiling are still consumed, which leaves
  // the cursor behind the whole number.
  std::uint64_t value = 0;
  do {
    value = value * radix;
    if (value > saturated) value = saturated;
    value += *digit;
    if (value > saturated) value = saturated;
    cursor.advance();
    digit = cursor.current() == 0 ? std::nullopt : digitValue(cursor.current(), radix);
  } while (digit);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Reads a first run of digits as decimal and takes it for a radix when '#' follows: "16#1F" and
// "#1F" both give 31. Without a digit or '#' at the cursor it returns nothing and does not move,
// and the caller decides whether that means a default or an error.
std::optional<std::uint32_t> parseNumber(ArgumentCursor& cursor, FatalSink& sink) {
  if (cursor.current() == '#') {
    cursor.advance();
    const std::optional<std::uint32_t> value = parseDigits(cursor, 16);
    if (!value) commandLineError(cursor, sink, Message::invalidNumber);
    return value;
  }
  const std::optional<std::uint32_t> decimal = parseDigits(cursor, 10);
  if (!decimal) return std::nullopt;
  if (cursor.current() != '#') return decimal;
  // Tested before the '#' is passed and before any digit is read in that radix; 32 is the highest,
  // with 'V' as its last digit.
  if (*decimal < 2 || *decimal > 32) commandLineError(cursor, sink, Message::invalidNumber);
  cursor.advance();
  const std::optional<std::uint32_t> value = parseDigits(cursor, *decimal);
  if (!value) commandLineError(cursor, sink, Message::invalidNumber);
  return value;
}

// The suffix must follow the digits directly, and "64K" gives 65536. In a radix above 20 'K' is
// itself a digit, and above 22 so is 'M', so "32#1K" is 52 with no suffix.
std::optional<std::uint32_t> parseSize(ArgumentCursor& cursor, FatalSink& sink) {
  const std::optional<std::uint32_t> number = parseNumber(cursor, sink);
  if (!number) return std::nullopt;
  std::uint64_t multiplier;
  switch (cursor.current()) {
    case 'k':
    case 'K':
      multiplier = 1024;
      break;
    case 'm':
    case 'M':
      multiplier = 1048576;
      break;
    default:
      return number;
  }
  cursor.advance();
  // The multiplier's 64-bit type makes this a 64-bit product: "4096M" comes to 4294967296, one
  // past the ceiling, and is returned as 4294967295.
  const std::uint64_t product = *number * multiplier;
  return static_cast<std::uint32_t>(product > saturated ? saturated : product);
}

// Appends one field per call, so key fields keep the order in which they were typed. The check for
// a free slot comes first, because the store at the end indexes the array with the count.
void parseKeyField(ArgumentCursor& cursor, SortSettings& s, FatalSink& sink, bool descending) {
  if (s.keyFieldCount >= maxKeyFields) {
    commandLineError(cursor, sink, Message::extraCharacters, About::tooManyFields);
  }
  std::optional<std::uint32_t> column = parseNumber(cursor, sink);
  if (!column) commandLineError(cursor, sink, Message::missingParameter);
  // A column that is too large is reduced, while zero is an error. Both are settled before the
  // value is lowered by one and narrowed to 16 bits.
  if (*column > maxFieldNumber) column = maxFieldNumber;
  if (*column == 0) commandLineError(cursor, sink, Message::parameterOutOfRange);
  // Stays in force when no comma follows the column.
  std::uint32_t length = wholeLine;
  if (cursor.current() == ',') {
    cursor.advance();
    const std::optional<std::uint32_t> given = parseNumber(cursor, sink);
    if (!given) commandLineError(cursor, sink, Message::missingParameter);
    length = *given > maxFieldNumber ? maxFieldNumber : *given;
    if (length == 0) commandLineError(cursor, sink, Message::parameterOutOfRange);
  }
  // Columns are typed from 1 and stored from 0: "3,5" becomes column 2 with length 5.
  s.keyFields[s.keyFieldCount] = KeyField{static_cast<std::uint16_t>(*column - 1),
                                          static_cast<std::uint16_t>(length), descending};
  ++s.keyFieldCount;
}

namespace {

bool isNameTerminator(char c) {
  // Where `char` is signed, bytes from 128 up would be negative and pass the test below as control
  // characters; the cast keeps them usable in names.
  const auto u = static_cast<unsigned char>(c);
  if (u < 33) return true;
  switch (c) {
    case '<':
    case '|':
    case '>':
    // Ends a name so that another option can be joined to it: "/Otab/R" gives the name "tab" and
    // then /R. A hyphen does not end a name, so "/Otab-R" names "tab-R".
    case '/':
    case '"':
    case '*':
    case '?':
      return true;
    default:
      return false;
  }
}

// Keeps blanks and the other terminators as part of the name. Returns false without moving when no
// quote stands at the cursor; an empty pair of quotes is an empty name and returns true.
bool parseQuotedName(ArgumentCursor& cursor, char* buffer, std::uint32_t limit) {
  if (cursor.current() != '"') return false;
  std::uint32_t stored = 0;
  for (;;) {
    cursor.advance();
    // The end of the string closes the name as a quote would, and the cursor stays on the NUL.
    if (cursor.current() == 0) break;
    if (cursor.current() == '"') {
      cursor.advance();
      break;
    }
    // Tested after the closing quote, so a name of exactly `limit` characters still has its quote
    // consumed. With a longer name the cursor stops on the first character that did not fit.
    if (stored == limit) break;
    buffer[stored++] = cursor.current();
  }
  buffer[stored] = 0;
  return true;
}

}  // namespace

// On false neither the buffer nor the cursor has changed. `limit` must be at least 1, since an
// unquoted name stores its first character before the limit is tested.
bool parseFileName(ArgumentCursor& cursor, char* buffer, std::uint32_t limit) {
  if (parseQuotedName(cursor, buffer, limit)) return true;
  if (isNameTerminator(cursor.current())) return false;
  std::uint32_t stored = 0;
  do {
    buffer[stored++] = cursor.current();
    cursor.advance();
  } while (cursor.current() != 0 && stored < limit && !isNameTerminator(cursor.current()));
  buffer[stored] = 0;
  return true;
}

// ---- Option handlers ------------------------------------------------------

namespace {

// What an option handler works on: the cursor, the start-up values, the
// settings it fills and the way out on the first error.
struct Scan {
  // Held by value, so handlers must take the Scan by reference: the scanner resumes from wherever
  // they leave this cursor.
  ArgumentCursor cursor;
  const Startup& startup;
  SortSettings& settings;
  FatalSink& sink;

  char current() const { return cursor.current(); }
  void advance() { cursor.advance(); }
  std::optional<std::uint32_t> number() { return parseNumber(cursor, sink); }
  [[noreturn]] void fail(Message message) { commandLineError(cursor, sink, message); }
};

// An empty string stands for no table file. The handlers for A, O and C each set the name and both
// table flags, so the last of these options on the line wins.
void clearTableFileName(Scan& scan) { scan.settings.tableFileName[0] = 0; }

void optionHelp(Scan& scan) { scan.settings.showHelp = true; }
void optionAscending(Scan& scan) { parseKeyField(scan.cursor, scan.settings, scan.sink, false); }
void optionDescending(Scan& scan) { parseKeyField(scan.cursor, scan.settings, scan.sink, true); }
void optionReverse(Scan& scan) { scan.settings.reverse = true; }
void optionBinary(Scan& scan) { scan.settings.binaryMode = true; }
void optionInfo(Scan& scan) { scan.settings.showInfo = true; }

void optionAscii(Scan& scan) {
  clearTableFileName(scan);
  scan.settings.plainBytes = true;
  scan.settings.useSystemTable = false;
}

void optionTableFile(Scan& scan) {
  // Cleared first because the parser leaves the buffer alone when no name follows; its result can
  // then be ignored, and a bare /O ends with an empty name.
  clearTableFileName(scan);
  parseFileName(scan.cursor, scan.settings.tableFileName,
                scan.startup.systemValues.maximumPathLength() - 1);
  scan.settings.plainBytes = false;
  scan.settings.useSystemTable = false;
}

void optionCountry(Scan& scan) {
  SortSettings& s = scan.settings;
  // A missing number counts as 0, so "/C,850" sets country 0 and code page 850. Without a comma
  // the code page keeps its earlier value.
  s.country = scan.number().value_or(0);
  if (scan.current() == ',') {
    scan.advance();
    s.codePage = scan.number().value_or(0);
  }
  s.plainBytes = false;
  s.useSystemTable = true;
  clearTableFileName(scan);
}

void optionUnix(Scan& scan) {
  scan.settings.lineEndGiven = true;
  scan.settings.fixedLength = 0;
  scan.settings.lineEnd.bytes[0] = 10;
  // Index of the last line-end byte, not a count: 0 means one byte. U, S and F each set this index
  // and the fixed length, so a later one replaces an earlier one.
  scan.settings.lineEnd.lastIndex = 0;
}

// Takes one to maxLineEndLength byte values: "/S13,10" stores 13 and 10 and sets the last index to
// 1.
void optionLineEnd(Scan& scan) {
  SortSettings& s = scan.settings;
  s.lineEndGiven = true;
  s.fixedLength = 0;
  std::int32_t count = 0;
  for (;;) {
    const std::optional<std::uint32_t> value = scan.number();
    if (!value) scan.fail(Message::missingParameter);
    if (*value > 255) scan.fail(Message::parameterOutOfRange);
    s.lineEnd.bytes[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(*value);
    ++count;
    // The count is tested before the comma, so no further byte is stored once the maximum is
    // reached. A comma after the last permitted value stays unread, and the scanner then rejects
    // it as no option.
    if (count == static_cast<std::int32_t>(maxLineEndLength) || scan.current() != ',') break;
    scan.advance();
  }
  s.lineEnd.lastIndex = count - 1;
}

void optionFixed(Scan& scan) {
  const std::optional<std::uint32_t> value = scan.number();
  if (!value) scan.fail(Message::missingParameter);
  if (*value == 0 || *value > maxLineLength) scan.fail(Message::parameterOutOfRange);
  scan.settings.lineEndGiven = true;
  // No line-end bytes at all, since lines are now split by length.
  scan.settings.lineEnd.lastIndex = -1;
  scan.settings.fixedLength = *value;
}

void optionMemory(Scan& scan) {
  const std::optional<std::uint32_t> value = parseSize(scan.cursor, scan.sink);
  if (!value) {
    // Zero records that no size was chosen. A typed zero is refused below, so the two cases cannot
    // be confused.
    scan.settings.workAreaSize = 0;
    return;
  }
  if (*value == 0) scan.fail(Message::parameterOutOfRange);
  scan.settings.workAreaSize = *value;
}

// A bare /L sets the default again, even after an earlier /L with a number.
void optionLineLength(Scan& scan) {
  const std::optional<std::uint32_t> value = scan.number();
  if (!value) {
    scan.settings.averageLineLength = defaultLineLength;
    return;
  }
  if (*value == 0 || *value > maxLineLength) scan.fail(Message::parameterOutOfRange);
  scan.settings.averageLineLength = *value;
}

struct OptionEntry {
  char letter;
  void (*handler)(Scan&);
};

// Letters must be upper case here, because the typed letter is folded before the search and a
// lower-case entry would never match. An entry's handler starts with the cursor just behind the
// letter.
constexpr std::array<OptionEntry, 14> optionTable{{
    {'?', optionHelp},
    {'+', optionAscending},
    {'-', optionDescending},
    {'R', optionReverse},
    {'B', optionBinary},
    {'A', optionAscii},
    {'O', optionTableFile},
    {'C', optionCountry},
    {'U', optionUnix},
    {'S', optionLineEnd},
    {'F', optionFixed},
    {'M', optionMemory},
    {'L', optionLineLength},
    {'D', optionInfo},
}};

// ---- The scanner ----------------------------------------------------------

void dispatchOption(Scan& scan) {
  char letter = scan.current();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  // A switch at the very end of the string has no letter and falls through to the unknown-option
  // error.
  if (letter != 0) {
    for (const OptionEntry& entry : optionTable) {
      if (entry.letter == letter) {
        // Done only on a match, so for an unknown letter the cursor still stands in the word that
        // the message names.
        scan.advance();
        entry.handler(scan);
        return;
      }
    }
  }
  scan.fail(Message::unknownOption);
}

}  // namespace

// Settings whose options are not typed keep the values they came with.
void parseCommandLine(const Startup& startup, SortSettings& settings, FatalSink& sink) {
  Scan scan{ArgumentCursor{startup.argumentString, startup.argumentString}, startup, settings,
            sink};
  while (scan.current() != 0) {
    while (isBlank(scan.current())) scan.advance();
    if (scan.current() == 0) return;
    // Reached after each option as well, so what a handler leaves unread must be a blank, the end
    // or a new switch: "/M64K-R" works because the size stops at the hyphen.
    if (!isSwitch(scan.current())) notAnOption(scan.cursor, sink);
    scan.advance();
    dispatchOption(scan);
  }
}

}  // namespace mirvo
