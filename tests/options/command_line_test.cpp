// The command line: scanner, option handlers, argument parsers and their
// messages, checked through the settings they leave.
#include "options/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// Runs command lines through start-up and option parsing on a fake platform, then checks the
// settings or the message they leave. The tests mostly go through parse, which gathers the exit
// code, error output, settings and table file name, so that a refused line can be examined like an
// accepted one. An exit code still at 0xFFFFFFFF means that parsing came back without ending the
// process. The derived-settings tests hand such parsed settings on to applyDerivedSettings, and
// the start-up test injects platform faults instead.
struct Parsed {
  std::uint32_t exitCode = 0xFFFFFFFFu;  // unset: parsing returned
  std::string err;
  SortSettings settings;
  std::string tableFileName;
};

// Takes the same steps as start-up, in order: find the arguments, allocate the path buffers,
// parse. A ProcessExit thrown on the way becomes a value in the result, so callers compare codes
// instead of catching.
Parsed parse(const std::string& arguments, std::uint64_t pathLength = 260) {
  FakePlatform os;
  os.systemValues.values[1] = pathLength;
  std::string commandLine = "mirvo";
  // The NUL is pushed separately because appending a literal would stop at it. The buffer becomes
  // program name, NUL, arguments, NUL, and c_str() hands over both parts.
  commandLine.push_back('\0');
  commandLine += arguments;
  commandLine.push_back('\0');
  Context ctx(os);
  Parsed p;
  try {
    // The sink's code is set before the steps it covers: 2 while starting up, 1 once the options
    // are parsed. The tests tell the two kinds of failure apart by it.
    ctx.sink.exitCode = 2;
    locateArguments(ctx.startup, ctx.sink, commandLine.c_str());
    allocatePathBuffers(ctx.startup, ctx.settings, ctx.sink);
    ctx.sink.exitCode = 1;
    parseCommandLine(ctx.startup, ctx.settings, ctx.sink);
    // Reached only when parsing returns, so the name stays empty for a refused command line.
    p.tableFileName = ctx.settings.tableFileName;
  } catch (const ProcessExit& end) {
    p.exitCode = end.code;
  }
  // Copied after the catch, so the settings are also filled in when parsing ended early.
  p.settings = ctx.settings;
  p.err = os.standardErrorData;
  return p;
}

struct ErrorCase {
  const char* arguments;
  Message message;
};

TEST(CommandLine, MalformedCommandLinesEndWithTheirMessage) {
  // Some rows depend on where a scan stops. In "/Oc:/tab" the slash ends the name and /t is then
  // the unknown option, while in "/O tab" the blank ends a bare /O and "tab" has no switch
  // character. Radixes 1 and 33 are both refused, just outside the accepted 2 to 32.
  const ErrorCase cases[] = {
      {"/RB", Message::extraCharacters},
      {"/+5x", Message::extraCharacters},
      {"input.txt", Message::extraCharacters},
      {"/", Message::unknownOption},
      {"/R /", Message::unknownOption},
      {"/X", Message::unknownOption},
      {"//", Message::unknownOption},
      {"/? /X", Message::unknownOption},
      {"/\xE4", Message::unknownOption},
      {"/+", Message::missingParameter},
      {"/+1,", Message::missingParameter},
      {"/-", Message::missingParameter},
      {"/S", Message::missingParameter},
      {"/S13,", Message::missingParameter},
      {"/F", Message::missingParameter},
      {"/+0", Message::parameterOutOfRange},
      {"/+1,0", Message::parameterOutOfRange},
      {"/S256", Message::parameterOutOfRange},
      {"/F0", Message::parameterOutOfRange},
      {"/F65520", Message::parameterOutOfRange},
      {"/L0", Message::parameterOutOfRange},
      {"/L65520", Message::parameterOutOfRange},
      {"/M0", Message::parameterOutOfRange},
      {"/+#", Message::invalidNumber},
      {"/+1#5", Message::invalidNumber},
      {"/+33#5", Message::invalidNumber},
      {"/+16#G", Message::invalidNumber},
      {"/C#", Message::invalidNumber},
      {"/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", Message::extraCharacters},
      {"/Oc:/tab", Message::unknownOption},
      {"/O tab", Message::extraCharacters},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Parsed p = parse(c.arguments);
    EXPECT_EQ(p.exitCode, 1u);
    // The whole error output must equal the message, so a second message or stray text would fail
    // too.
    EXPECT_EQ(p.err, messageBytes(c.message));
  }
}

TEST(CommandLine, BlanksAndSwitchCharacters) {
  for (const char* arguments : {"", " \t  ", "/r", "-R", "/R/B", "-r-b", "/R-B", "  /R \t /B  "}) {
    SCOPED_TRACE(arguments);
    const Parsed p = parse(arguments);
    EXPECT_EQ(p.exitCode, 0xFFFFFFFFu) << p.err;
  }
  EXPECT_EQ(parse("-r-b").settings.binaryMode, 1);
  EXPECT_EQ(parse("-r-b").settings.reverse, 1);
  EXPECT_EQ(parse(" \t ").settings.reverse, 0);
}

TEST(CommandLine, KeyFieldsAccumulateInOrder) {
  // Columns are given from 1 and stored from 0, so /+5,2 becomes {4, 2}. A bare # means
  // hexadecimal: #A is 10, stored as 9. Without a length the field gets 0xFFF0. Numbers too large
  // are capped at 65535, so column 70000 is stored as 65534 and length 70000 as 65535.
  const Parsed p = parse("/+5,2 /-1,3 --2 -+#A /+70000 /+1,70000");
  ASSERT_EQ(p.exitCode, 0xFFFFFFFFu) << p.err;
  ASSERT_EQ(p.settings.keyFieldCount, 6u);
  const KeyField expected[] = {{4, 2, 0},      {0, 3, 1},          {1, 0xFFF0, 1},
                               {9, 0xFFF0, 0}, {65534, 0xFFF0, 0}, {0, 65535, 0}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.settings.keyFields[i].column, expected[i].column);
    EXPECT_EQ(p.settings.keyFields[i].length, expected[i].length);
    EXPECT_EQ(p.settings.keyFields[i].descending, expected[i].descending);
  }
}

TEST(CommandLine, SixtyFifthKeyFieldIsRefusedBeforeItsArgument) {
  std::string arguments;
  for (int i = 1; i <= 64; ++i) arguments += "/+" + std::to_string(i) + " ";
  const Parsed ok = parse(arguments);
  EXPECT_EQ(ok.exitCode, 0xFFFFFFFFu);
  EXPECT_EQ(ok.settings.keyFieldCount, 64u);
  EXPECT_EQ(ok.settings.keyFields[63].column, 63);
  // On its own "/+#" is an invalid number. Getting extraCharacters here shows that the count of 64
  // is checked before the argument is read.
  const Parsed refused = parse(arguments + "/+#");
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_EQ(refused.err, messageBytes(Message::extraCharacters));
}

TEST(CommandLine, NumbersAndSizes) {
  struct Case {
    const char* arguments;
    std::uint32_t workAreaSize;
  };
  // Values too large for 32 bits stay at 4294967295, also when the suffix causes the overflow, as
  // in 5000000m. A k is a suffix only where it is no digit of the radix: #10k is 16 * 1024 =
  // 16384, but in 32#1k it is the digit 20, giving 32 + 20 = 52. A bare /M sets the size back to
  // 0.
  const Case cases[] = {
      {"/M255", 255},
      {"/M#FF", 255},
      {"/M#ff", 255},
      {"/M16#FF", 255},
      {"/M2#11111111", 255},
      {"/M8#377", 255},
      {"/M32#7V", 255},
      {"/M4294967295", 4294967295u},
      {"/M99999999999", 4294967295u},
      {"/M#FFFFFFFFF", 4294967295u},
      {"/M000", 0xFFFFFFFFu /* refused below */},
      {"/M4k", 4096},
      {"/M4K", 4096},
      {"/M2m", 2097152},
      {"/M5000000m", 4294967295u},
      {"/M#10k", 16384},
      {"/M32#1k", 52},
      {"/M1k", 1024},
      {"/M4m /M", 0},
      {"/M99999999999999999999", 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Parsed p = parse(c.arguments);
    // The marker 0xFFFFFFFF is also the correct result of the capped rows, so the text of the
    // argument has to single out the refused one.
    if (c.workAreaSize == 0xFFFFFFFFu && std::string(c.arguments) == "/M000") {
      EXPECT_EQ(p.err, messageBytes(Message::parameterOutOfRange));
      continue;
    }
    EXPECT_EQ(p.exitCode, 0xFFFFFFFFu) << p.err;
    EXPECT_EQ(p.settings.workAreaSize, c.workAreaSize);
  }
}

TEST(CommandLine, DigitsStopAtTheFirstNonDigitOfTheRadix) {
  // 2#102 gives 2 and leaves the final 2, which is no option.
  EXPECT_EQ(parse("/L2#102").err, messageBytes(Message::extraCharacters));
  EXPECT_EQ(parse("/L2#10").settings.averageLineLength, 2u);
  // A letter after a decimal number is not part of it.
  EXPECT_EQ(parse("/L12ab").err, messageBytes(Message::extraCharacters));
  // A bare /L brings back the default of 32 after an earlier value.
  EXPECT_EQ(parse("/L500 /L").settings.averageLineLength, 32u);
}

TEST(CommandLine, LineEndsAndRecordLayouts) {
  const Parsed s15 = parse("/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
  // lastIndex is the index of the last byte, not a count: 15 bytes give 14, and -1 further down
  // means no line end at all.
  EXPECT_EQ(s15.settings.lineEnd.lastIndex, 14);
  EXPECT_EQ(s15.settings.lineEnd.bytes[14], 15);
  const Parsed s0 = parse("/S0");
  EXPECT_EQ(s0.settings.lineEnd.lastIndex, 0);
  EXPECT_EQ(s0.settings.lineEnd.bytes[0], 0);
  // Bytes beyond the new length keep their old contents.
  EXPECT_EQ(s0.settings.lineEnd.bytes[1], 10);
  // /F and /U undo each other, so the later one decides: /U clears the fixed length, and /F
  // removes the line end.
  const Parsed fu = parse("/F80 /U");
  EXPECT_EQ(fu.settings.fixedLength, 0u);
  EXPECT_EQ(fu.settings.lineEnd.lastIndex, 0);
  EXPECT_EQ(fu.settings.lineEnd.bytes[0], 10);
  const Parsed uf = parse("/U /F80");
  EXPECT_EQ(uf.settings.fixedLength, 80u);
  EXPECT_EQ(uf.settings.lineEnd.lastIndex, -1);
  // The largest length accepted, as 65520 is refused.
  EXPECT_EQ(parse("/F65519").settings.fixedLength, 65519u);
  const Parsed sf = parse("/F10 /S13,10");
  EXPECT_EQ(sf.settings.fixedLength, 0u);
  EXPECT_EQ(sf.settings.lineEnd.lastIndex, 1);
}

TEST(CommandLine, TheLastCollationSourceWins) {
  struct Case {
    const char* arguments;
    std::uint8_t plainBytes;
    std::uint8_t useSystemTable;
    const char* tableFileName;
    std::uint32_t country;
    std::uint32_t codePage;
  };
  // A later /A, /C or /O replaces the earlier choice, and /A or /C also clears the table name.
  // Country and code page are kept separately: /C49 after /C,850 leaves 850 in place.
  const Case cases[] = {
      {"", 0, 1, "", 0, 0},
      {"/A /C", 0, 1, "", 0, 0},
      {"/C /A", 1, 0, "", 0, 0},
      {"/Otab /A", 1, 0, "", 0, 0},
      {"/O", 0, 0, "", 0, 0},
      {"/Otab", 0, 0, "tab", 0, 0},
      {"/Otab /C", 0, 1, "", 0, 0},
      {"/C /Otab", 0, 0, "tab", 0, 0},
      {"/C49", 0, 1, "", 49, 0},
      {"/C,437", 0, 1, "", 0, 437},
      {"/C49,", 0, 1, "", 49, 0},
      {"/C,850 /C49", 0, 1, "", 49, 850},
      {"/O\"\"", 0, 0, "", 0, 0},
      {"/O\"my tables/de.tab\"", 0, 0, "my tables/de.tab", 0, 0},
      {"/O\"open to the end", 0, 0, "open to the end", 0, 0},
      {"/Oa-b:c\\d", 0, 0, "a-b:c\\d", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Parsed p = parse(c.arguments);
    ASSERT_EQ(p.exitCode, 0xFFFFFFFFu) << p.err;
    EXPECT_EQ(p.settings.plainBytes, c.plainBytes);
    EXPECT_EQ(p.settings.useSystemTable, c.useSystemTable);
    EXPECT_EQ(p.tableFileName, c.tableFileName);
    EXPECT_EQ(p.settings.country, c.country);
    EXPECT_EQ(p.settings.codePage, c.codePage);
  }
}

TEST(CommandLine, NamesStopAtTerminators) {
  // The terminator is left for the scanner, which refuses it here.
  for (const char* terminator : {" ", "<", "|", ">", "\"", "*", "?"}) {
    SCOPED_TRACE(terminator);
    const Parsed p = parse(std::string("/Oab") + terminator + "c");
    EXPECT_EQ(p.err, messageBytes(Message::extraCharacters));
  }
  // A slash ends the name and begins the next option.
  const Parsed slash = parse("/Oab/R");
  EXPECT_EQ(slash.tableFileName, "ab");
  EXPECT_EQ(slash.settings.reverse, 1);
  // The name is cut at the limit, and the scan goes on after it.
  const std::string exact(259, 'n');
  const Parsed fits = parse("/O" + exact);
  EXPECT_EQ(fits.exitCode, 0xFFFFFFFFu);
  EXPECT_EQ(fits.tableFileName, exact);
  const Parsed quoted = parse("/O\"" + exact + "\"/R");
  EXPECT_EQ(quoted.exitCode, 0xFFFFFFFFu) << quoted.err;
  EXPECT_EQ(quoted.tableFileName, exact);
  EXPECT_EQ(quoted.settings.reverse, 1);
  EXPECT_EQ(parse("/O" + exact + "x").err, messageBytes(Message::extraCharacters));
}

TEST(CommandLine, ArbitraryBytesNeverCrashTheScanner) {
  std::string noise;
  // Gives values from 1 to 255 and never NUL, which would end the arguments early. As 37 and 255
  // share no factor, each run of 255 bytes holds every value once.
  for (int i = 0; i < 100000; ++i) noise.push_back(static_cast<char>(1 + (i * 37) % 255));
  for (const std::string& arguments : {noise, "/O" + noise, "/S" + noise, "/+" + noise}) {
    const Parsed p = parse(arguments);
    EXPECT_EQ(p.exitCode, 1u);
  }
}

TEST(DerivedSettings, DefaultsAndTheThreeRules) {
  SortSettings empty;
  applyDerivedSettings(empty);
  EXPECT_EQ(empty.keyFieldCount, 1u);
  EXPECT_EQ(empty.keyFields[0].column, 0);
  EXPECT_EQ(empty.keyFields[0].length, 0xFFF0);
  EXPECT_FALSE(empty.keyFields[0].descending);
  EXPECT_EQ(empty.lineEnd.lastIndex, 1);
  EXPECT_EQ(empty.binaryMode, 0);
  EXPECT_EQ(empty.averageLineLength, 32u);

  SortSettings reverseOnly = parse("/R").settings;
  applyDerivedSettings(reverseOnly);
  EXPECT_TRUE(reverseOnly.keyFields[0].descending);

  // /R flips the direction of the field, so together with a descending key it gives ascending
  // order.
  SortSettings reversedDescending = parse("/-3 /R").settings;
  applyDerivedSettings(reversedDescending);
  EXPECT_EQ(reversedDescending.keyFieldCount, 1u);
  EXPECT_EQ(reversedDescending.keyFields[0].column, 2);
  EXPECT_FALSE(reversedDescending.keyFields[0].descending);

  SortSettings fixed = parse("/F80").settings;
  applyDerivedSettings(fixed);
  EXPECT_EQ(fixed.binaryMode, 1);
  // /U has cleared the fixed length by the time the rules are applied, so binary mode is not
  // switched on.
  SortSettings unix = parse("/F80 /U").settings;
  applyDerivedSettings(unix);
  EXPECT_EQ(unix.binaryMode, 0);
}

TEST(StartUp, FailuresEndWithExitCodeTwo) {
  struct Case {
    FaultRule fault;
    Message message;
  };
  const Case cases[] = {
      {failing(Service::querySysInfo), Message::sysInfoFailed},
      {failing(Service::allocMem, errorNotEnoughMemory), Message::notEnoughMemory},
      {failing(Service::allocMem, 87), Message::memoryError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.message));
    FakePlatform os;
    os.faults = {c.fault};
    // /X would end with code 1 and unknownOption if it were parsed, so code 2 with the start-up
    // message shows that the failure comes first.
    expectEnd(os, "/X", 2u, c.message);
  }
}

}  // namespace
}  // namespace mirvo::test
