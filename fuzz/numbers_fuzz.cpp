// Fuzz target: the argument parsers, against a model of their syntax.
//
// The first byte picks the parser (number, size, key field, file name) and
// its setting; the rest, up to the first NUL, is the text under the cursor.
// The model reads the same text by the rules of the notation (decimal, #hex
// and radix#digits, saturating at 4294967295; the k and m suffixes; n[,l];
// quoted and unquoted names) and says what the parser must deliver, where
// it must leave the cursor, and which message it must end with otherwise.
#include <cstring>
#include <string>
#include <vector>

#include "driver/context.h"
#include "fuzz_support.h"
#include "options/command_line.h"
#include "support/fake_platform.h"

namespace mirvo::test {
namespace {

constexpr std::uint64_t saturated = 0xFFFFFFFFu;

// What a parser gives: a value and the cursor after it, nothing at the
// cursor (unmoved), or a fatal message.
struct Parsed {
  enum class Kind { value, nothing, fatal } kind = Kind::nothing;
  std::uint64_t value = 0;
  std::size_t cursor = 0;
  Message message = Message::count;
};

std::optional<std::uint32_t> digitOf(char c, std::uint32_t radix) {
  std::uint32_t v;
  if (c >= '0' && c <= '9') {
    v = static_cast<std::uint32_t>(c - '0');
  } else if (c >= 'a' && c <= 'z') {
    v = static_cast<std::uint32_t>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'Z') {
    v = static_cast<std::uint32_t>(c - 'A' + 10);
  } else {
    return std::nullopt;
  }
  return v < radix ? std::optional<std::uint32_t>(v) : std::nullopt;
}

// The digits of `radix` from `at`: their value, capped once it has passed
// 4294967295 (digits only make a value grow), and the end of the digits.
bool digits(std::string_view t, std::size_t at, std::uint32_t radix, std::uint64_t& value,
            std::size_t& end) {
  value = 0;
  end = at;
  bool over = false;
  while (end < t.size() && digitOf(t[end], radix)) {
    value = value * radix + *digitOf(t[end], radix);
    if (value > saturated) over = true;
    if (over) value = saturated + 1;  // keeps the product in range
    ++end;
  }
  if (over) value = saturated;
  return end != at;
}

Parsed fatal(Message m) {
  Parsed p;
  p.kind = Parsed::Kind::fatal;
  p.message = m;
  return p;
}

Parsed modelNumber(std::string_view t, std::size_t at) {
  Parsed p;
  p.cursor = at;
  std::uint64_t value;
  std::size_t end;
  if (at < t.size() && t[at] == '#') {
    if (!digits(t, at + 1, 16, value, end)) return fatal(Message::invalidNumber);
  } else {
    if (!digits(t, at, 10, value, end)) return p;
    if (end < t.size() && t[end] == '#') {
      if (value < 2 || value > 32) return fatal(Message::invalidNumber);
      if (!digits(t, end + 1, static_cast<std::uint32_t>(value), value, end)) {
        return fatal(Message::invalidNumber);
      }
    }
  }
  p.kind = Parsed::Kind::value;
  p.value = value;
  p.cursor = end;
  return p;
}

Parsed modelSize(std::string_view t) {
  Parsed p = modelNumber(t, 0);
  if (p.kind != Parsed::Kind::value || p.cursor >= t.size()) return p;
  const char suffix = t[p.cursor];
  const std::uint64_t unit =
      suffix == 'k' || suffix == 'K' ? 1024 : (suffix == 'm' || suffix == 'M' ? 1048576 : 1);
  if (unit != 1) {
    p.value = std::min(p.value * unit, saturated);
    ++p.cursor;
  }
  return p;
}

struct KeyParsed {
  Parsed outcome;  // value unused
  KeyField field;
};

KeyParsed modelKeyField(std::string_view t, std::uint32_t fieldsBefore, bool direction) {
  KeyParsed k{};
  if (fieldsBefore >= 64) return {fatal(Message::extraCharacters), {}};
  Parsed column = modelNumber(t, 0);
  if (column.kind == Parsed::Kind::fatal) return {column, {}};
  if (column.kind == Parsed::Kind::nothing) return {fatal(Message::missingParameter), {}};
  const std::uint64_t n = std::min<std::uint64_t>(column.value, 65535);
  if (n == 0) return {fatal(Message::parameterOutOfRange), {}};
  k.field = KeyField{static_cast<std::uint16_t>(n - 1), 65520, direction};
  k.outcome = column;
  if (column.cursor < t.size() && t[column.cursor] == ',') {
    const Parsed length = modelNumber(t, column.cursor + 1);
    if (length.kind == Parsed::Kind::fatal) return {length, {}};
    if (length.kind == Parsed::Kind::nothing) return {fatal(Message::missingParameter), {}};
    const std::uint64_t l = std::min<std::uint64_t>(length.value, 65535);
    if (l == 0) return {fatal(Message::parameterOutOfRange), {}};
    k.field.length = static_cast<std::uint16_t>(l);
    k.outcome.cursor = length.cursor;
  }
  return k;
}

bool terminates(char c) {
  return static_cast<unsigned char>(c) < 33 || std::strchr("<|>/\"*?", c) != nullptr;
}

struct NameParsed {
  bool read = false;
  std::string name;
  std::size_t cursor = 0;
};

NameParsed modelFileName(std::string_view t, std::size_t limit) {
  NameParsed n;
  if (!t.empty() && t[0] == '"') {
    n.read = true;
    std::size_t at = 1;
    for (;; ++at) {
      if (at == t.size()) break;
      if (t[at] == '"') {
        ++at;
        break;
      }
      if (n.name.size() == limit) break;
      n.name.push_back(t[at]);
    }
    n.cursor = at;
    return n;
  }
  if (t.empty() || terminates(t[0])) return n;
  n.read = true;
  std::size_t at = 0;
  while (at < t.size() && n.name.size() < limit && !terminates(t[at])) n.name.push_back(t[at++]);
  n.cursor = at;
  return n;
}

// Runs a parser over `text` and catches the fatal end.
struct Run {
  FakePlatform os;
  Context ctx{os};
  std::string text;
  std::optional<std::uint32_t> exitCode;
  ArgumentCursor at;

  explicit Run(std::string t) : text(std::move(t)), at{text.c_str()} { ctx.sink.exitCode = 1; }
  template <typename F>
  auto attempt(F parser) -> std::optional<decltype(parser())> {
    try {
      return parser();
    } catch (const ProcessExit& end) {
      exitCode = end.code;
      return std::nullopt;
    }
  }
  std::size_t cursor() const { return static_cast<std::size_t>(at.at - text.c_str()); }
};

void checkFatal(const Run& run, const Parsed& expected) {
  require(run.exitCode.has_value(), "the parser delivered where it must end the program");
  require(*run.exitCode == 1 && run.os.standardErrorData == messageBytes(expected.message),
          "wrong end: " + visible(run.os.standardErrorData) + " instead of " +
              visible(messageBytes(expected.message)));
}

void checkNumber(Run& run, const Parsed& expected, const std::optional<std::uint32_t>& got) {
  const std::string where = " for " + visible(run.text);
  if (expected.kind == Parsed::Kind::fatal) return checkFatal(run, expected);
  require(!run.exitCode, "the parser ended the program" + where);
  if (expected.kind == Parsed::Kind::nothing) {
    require(!got && run.cursor() == 0, "a number where none stands" + where);
    return;
  }
  require(got && *got == expected.value,
          "value " + (got ? std::to_string(*got) : std::string("none")) + " instead of " +
              std::to_string(expected.value) + where);
  require(run.cursor() == expected.cursor, "cursor at " + std::to_string(run.cursor()) +
                                               " instead of " + std::to_string(expected.cursor) +
                                               where);
}

int fuzzNumbers(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const std::uint8_t choice = reader.byte();
  std::string text = reader.rest();
  text = text.substr(0, text.find('\0'));

  switch (choice % 5) {
    case 0: {
      Run run(text);
      const auto got = run.attempt([&] { return parseNumber(run.at, run.ctx.sink); });
      checkNumber(run, modelNumber(text, 0), got ? *got : std::nullopt);
      break;
    }
    case 1: {
      Run run(text);
      const auto got = run.attempt([&] { return parseSize(run.at, run.ctx.sink); });
      checkNumber(run, modelSize(text), got ? *got : std::nullopt);
      break;
    }
    case 2: {
      // The field count before: none, one short of the limit, or full.
      const std::uint32_t before = (choice / 5) % 3 == 0 ? 0 : ((choice / 5) % 3 == 1 ? 63 : 64);
      const bool direction = (choice / 15) % 2 != 0;
      Run run(text);
      run.ctx.settings.keyFieldCount = before;
      const KeyParsed expected = modelKeyField(text, before, direction);
      run.attempt([&] {
        parseKeyField(run.at, run.ctx.settings, run.ctx.sink, direction);
        return 0;
      });
      if (expected.outcome.kind == Parsed::Kind::fatal) {
        checkFatal(run, expected.outcome);
        break;
      }
      require(!run.exitCode, "a valid key field ended the program: " + visible(text));
      require(run.ctx.settings.keyFieldCount == before + 1, "no key field appended");
      const KeyField& f = run.ctx.settings.keyFields[before];
      require(f.column == expected.field.column && f.length == expected.field.length &&
                  f.descending == expected.field.descending,
              "wrong key field for " + visible(text));
      require(run.cursor() == expected.outcome.cursor, "key field cursor for " + visible(text));
      break;
    }
    case 3: {
      // Limits around the short end, where cutting a name is likely.
      const std::uint32_t limit = 1 + choice / 5 % 24;
      Run run(text);
      // A buffer of exactly the name limit and its NUL, so that a write
      // beyond it is caught under the sanitizers.
      std::vector<char> buffer(limit + 1, '\x7f');
      const bool read = parseFileName(run.at, buffer.data(), limit);
      const NameParsed expected = modelFileName(text, limit);
      require(read == expected.read, "name read or not: " + visible(text));
      if (!read) {
        require(run.cursor() == 0, "the cursor moved without a name");
        require(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\x7f'; }),
                "the buffer was written without a name");
        break;
      }
      require(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) == expected.name &&
                  std::memchr(buffer.data(), 0, buffer.size()) != nullptr,
              "wrong name for " + visible(text));
      require(run.cursor() == expected.cursor, "name cursor for " + visible(text));
      break;
    }
    default:
      for (char c : text) {
        for (std::uint32_t radix = 2; radix <= 36; ++radix) {
          require(digitValue(c, radix) == digitOf(c, radix), "digit value of " + visible({&c, 1}));
        }
      }
      break;
  }
  return 0;
}

}  // namespace
}  // namespace mirvo::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirvo::test::fuzzNumbers(data, size);
}
