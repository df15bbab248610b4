// The command-line scanner, the option handlers and the argument parsers.
//
// Sections: character classes, argument parsers, option handlers with the
// option table, and the scanner.
#include "options/command_line.h"

#include <array>

#include "driver/context.h"
#include "platform/fatal_sink.h"

namespace mirvo {

namespace {

constexpr std::uint32_t saturated = 0xFFFFFFFFu;

char current(const Context& ctx) { return *ctx.startup.cursor; }
void advance(Context& ctx) { ++ctx.startup.cursor; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSwitch(char c) { return c == '/' || c == '-'; }

std::uint32_t nameLimit(const Context& ctx) {
  return ctx.startup.systemValues.maximumPathLength() - 1;
}

}  // namespace

// ---- Argument parsers -----------------------------------------------------

std::optional<std::uint32_t> digitValue(char c, std::uint32_t radix) {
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
std::optional<std::uint32_t> parseDigits(Context& ctx, std::uint32_t radix) {
  std::optional<std::uint32_t> digit = digitValue(current(ctx), radix);
  if (!digit) return std::nullopt;
  std::uint64_t value = 0;
  do {
    value = value * radix;
    if (value > saturated) value = saturated;
    value += *digit;
    if (value > saturated) value = saturated;
    advance(ctx);
    digit = current(ctx) == 0 ? std::nullopt : digitValue(current(ctx), radix);
  } while (digit);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> parseNumber(Context& ctx) {
  if (current(ctx) == '#') {
    advance(ctx);
    const std::optional<std::uint32_t> value = parseDigits(ctx, 16);
    if (!value) fatalMessage(ctx.sink, Message::invalidNumber);
    return value;
  }
  const std::optional<std::uint32_t> decimal = parseDigits(ctx, 10);
  if (!decimal) return std::nullopt;
  if (current(ctx) != '#') return decimal;
  if (*decimal < 2 || *decimal > 32) fatalMessage(ctx.sink, Message::invalidNumber);
  advance(ctx);
  const std::optional<std::uint32_t> value = parseDigits(ctx, *decimal);
  if (!value) fatalMessage(ctx.sink, Message::invalidNumber);
  return value;
}

std::optional<std::uint32_t> parseSize(Context& ctx) {
  const std::optional<std::uint32_t> number = parseNumber(ctx);
  if (!number) return std::nullopt;
  std::uint64_t multiplier;
  switch (current(ctx)) {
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
  advance(ctx);
  const std::uint64_t product = *number * multiplier;
  return static_cast<std::uint32_t>(product > saturated ? saturated : product);
}

void parseKeyField(Context& ctx, std::uint16_t descending) {
  SortSettings& s = ctx.settings;
  if (s.keyFieldCount >= maxKeyFields) fatalMessage(ctx.sink, Message::extraCharacters);
  std::optional<std::uint32_t> column = parseNumber(ctx);
  if (!column) fatalMessage(ctx.sink, Message::missingParameter);
  if (*column > 65535) column = 65535;
  if (*column == 0) fatalMessage(ctx.sink, Message::parameterOutOfRange);
  std::uint32_t length = 0xFFF0;
  if (current(ctx) == ',') {
    advance(ctx);
    const std::optional<std::uint32_t> given = parseNumber(ctx);
    if (!given) fatalMessage(ctx.sink, Message::missingParameter);
    length = *given > 65535 ? 65535 : *given;
    if (length == 0) fatalMessage(ctx.sink, Message::parameterOutOfRange);
  }
  s.keyFields[s.keyFieldCount] = KeyField{static_cast<std::uint16_t>(*column - 1),
                                          static_cast<std::uint16_t>(length), descending};
  ++s.keyFieldCount;
}

namespace {

bool isNameTerminator(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 33) return true;
  switch (c) {
    case '<':
    case '|':
    case '>':
    case '/':
    case '"':
    case '*':
    case '?':
      return true;
    default:
      return false;
  }
}

bool parseQuotedName(Context& ctx, char* buffer, std::uint32_t limit) {
  if (current(ctx) != '"') return false;
  std::uint32_t stored = 0;
  for (;;) {
    advance(ctx);
    if (current(ctx) == 0) break;
    if (current(ctx) == '"') {
      advance(ctx);
      break;
    }
    if (stored == limit) break;
    buffer[stored++] = current(ctx);
  }
  buffer[stored] = 0;
  return true;
}

}  // namespace

bool parseFileName(Context& ctx, char* buffer) {
  const std::uint32_t limit = nameLimit(ctx);
  if (parseQuotedName(ctx, buffer, limit)) return true;
  if (isNameTerminator(current(ctx))) return false;
  std::uint32_t stored = 0;
  do {
    buffer[stored++] = current(ctx);
    advance(ctx);
  } while (current(ctx) != 0 && stored < limit && !isNameTerminator(current(ctx)));
  buffer[stored] = 0;
  return true;
}

// ---- Option handlers ------------------------------------------------------

namespace {

void clearTableFileName(Context& ctx) { ctx.settings.tableFileName[0] = 0; }

void optionHelp(Context& ctx) { ctx.settings.showHelp = 1; }
void optionAscending(Context& ctx) { parseKeyField(ctx, 0); }
void optionDescending(Context& ctx) { parseKeyField(ctx, 1); }
void optionReverse(Context& ctx) { ctx.settings.reverse = 1; }
void optionBinary(Context& ctx) { ctx.settings.binaryMode = 1; }
void optionInfo(Context& ctx) { ctx.settings.showInfo = 1; }

void optionAscii(Context& ctx) {
  clearTableFileName(ctx);
  ctx.settings.plainBytes = 1;
  ctx.settings.useSystemTable = 0;
}

void optionTableFile(Context& ctx) {
  clearTableFileName(ctx);
  parseFileName(ctx, ctx.settings.tableFileName);
  ctx.settings.plainBytes = 0;
  ctx.settings.useSystemTable = 0;
}

void optionCountry(Context& ctx) {
  SortSettings& s = ctx.settings;
  s.country = parseNumber(ctx).value_or(0);
  if (current(ctx) == ',') {
    advance(ctx);
    s.codePage = parseNumber(ctx).value_or(0);
  }
  s.plainBytes = 0;
  s.useSystemTable = 1;
  clearTableFileName(ctx);
}

void optionUnix(Context& ctx) {
  ctx.settings.lineEndGiven = 1;
  ctx.settings.fixedLength = 0;
  ctx.settings.lineEnd.bytes[0] = 10;
  ctx.settings.lineEnd.lastIndex = 0;
}

void optionLineEnd(Context& ctx) {
  SortSettings& s = ctx.settings;
  s.lineEndGiven = 1;
  s.fixedLength = 0;
  std::int32_t count = 0;
  for (;;) {
    const std::optional<std::uint32_t> value = parseNumber(ctx);
    if (!value) fatalMessage(ctx.sink, Message::missingParameter);
    if (*value > 255) fatalMessage(ctx.sink, Message::parameterOutOfRange);
    s.lineEnd.bytes[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(*value);
    ++count;
    if (count == static_cast<std::int32_t>(maxLineEndLength) || current(ctx) != ',') break;
    advance(ctx);
  }
  s.lineEnd.lastIndex = count - 1;
}

void optionFixed(Context& ctx) {
  const std::optional<std::uint32_t> value = parseNumber(ctx);
  if (!value) fatalMessage(ctx.sink, Message::missingParameter);
  if (*value == 0 || *value >= 0xFFF0) fatalMessage(ctx.sink, Message::parameterOutOfRange);
  ctx.settings.lineEndGiven = 1;
  ctx.settings.lineEnd.lastIndex = -1;
  ctx.settings.fixedLength = *value;
}

void optionMemory(Context& ctx) {
  const std::optional<std::uint32_t> value = parseSize(ctx);
  if (!value) {
    ctx.settings.workAreaSize = 0;
    return;
  }
  if (*value == 0) fatalMessage(ctx.sink, Message::parameterOutOfRange);
  ctx.settings.workAreaSize = *value;
}

void optionLineLength(Context& ctx) {
  const std::optional<std::uint32_t> value = parseNumber(ctx);
  if (!value) {
    ctx.settings.averageLineLength = 32;
    return;
  }
  if (*value == 0 || *value >= 0xFFF0) fatalMessage(ctx.sink, Message::parameterOutOfRange);
  ctx.settings.averageLineLength = *value;
}

struct OptionEntry {
  char letter;
  void (*handler)(Context&);
};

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

void dispatchOption(Context& ctx) {
  char letter = current(ctx);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter != 0) {
    for (const OptionEntry& entry : optionTable) {
      if (entry.letter == letter) {
        advance(ctx);
        entry.handler(ctx);
        return;
      }
    }
  }
  fatalMessage(ctx.sink, Message::unknownOption);
}

}  // namespace

void parseCommandLine(Context& ctx) {
  ctx.startup.cursor = ctx.startup.argumentString;
  while (current(ctx) != 0) {
    while (isBlank(current(ctx))) advance(ctx);
    if (current(ctx) == 0) return;
    if (!isSwitch(current(ctx))) fatalMessage(ctx.sink, Message::extraCharacters);
    advance(ctx);
    dispatchOption(ctx);
  }
}

}  // namespace mirvo
