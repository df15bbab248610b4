// The information report's layout and the usage gate.
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/help_text.h"
#include "report/usage_text.h"
#include "shared/decimal.h"
#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

TEST(Report, MemoryReportAndLineCountLayout) {
  FakePlatform os;
  os.standardInputData = "b\r\na\r\n";
  os.systemValues.values[17] = 4294967295ull;
  // A pipe without /M: the work area of a 64 MiB file.
  ASSERT_EQ(runInProcess(os, "/D"), 0u);
  // Label from column 1, last digit in column 44, unit from column 46.
  const auto line = [](std::string label, const std::string& value, const std::string& unit) {
    label.resize(44 - value.size(), ' ');
    return label + value + (unit.empty() ? "" : " " + unit) + "\r\n";
  };
  const std::string expected = "\r\n" + line("Vorhandener Systemspeicher:", "4294967295", "Byte") +
                               line("Insgesamt verwendeter Speicher:", "2678784", "Byte") +
                               line(
                                   "Gr\x94\xE1"
                                   "e des Ausgabepuffers:",
                                   "65536", "Byte") +
                               line(
                                   "Gr\x94\xE1"
                                   "e des Index-Arrays:",
                                   "65280", "Zeilen") +
                               line(
                                   "Gr\x94\xE1"
                                   "e des Eingabepuffers:",
                                   "2091008", "Byte") +
                               "\r\n" + line("Gelesene Zeilen:", "2", "");
  EXPECT_EQ(os.standardErrorData, expected);
  // Each part of the report is one message, written whole: the memory
  // report of 259 bytes, then the line count of 48.
  EXPECT_EQ(os.standardErrorWrites, (std::vector<std::uint32_t>{259u, 48u}));
  EXPECT_EQ(os.standardOutputData, "a\r\nb\r\n");
}

// A 13-digit number, past 32 bits, still ends in column 44: 27 characters of label, 4 blanks, 13
// digits. The input is empty, so the line count must print a single 0.
TEST(Report, LargeValuesArePrintedInFull) {
  FakePlatform os;
  os.systemValues.values[17] = 1ull << 40;
  ASSERT_EQ(runInProcess(os, "/D"), 0u);
  EXPECT_NE(os.standardErrorData.find("Vorhandener Systemspeicher:    1099511627776 Byte\r\n"),
            std::string::npos);
  EXPECT_NE(os.standardErrorData.find("Gelesene Zeilen:                           0\r\n"),
            std::string::npos);
}

// The digits are written leftwards from the last place. The dots show what stays untouched: 1234
// in seven places gives "...1234", and 0 still writes one digit.
TEST(Report, PlaceDecimal) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {{0, "......0"},
                        {7, "......7"},
                        {4294967295ull, "4294967295"},
                        {1234, "...1234"},
                        {4294967296ull, "4294967296"}};
  for (const Case& c : cases) {
    std::string text(std::string(c.text).size(), '.');
    placeDecimal(c.value, text.data() + text.size() - 1);
    EXPECT_EQ(text, c.text);
  }
}

TEST(Report, UsageScreenEndsTheRunWithExitCodeZero) {
  FakePlatform os;
  os.standardInputData = "x\r\n";
  os.systemValues.values[11] = 1;  // refused by the version check, which comes later
  EXPECT_EQ(runInProcess(os, "/? /D /+2"), 0u);
  EXPECT_EQ(os.standardErrorData, std::string(usageText(), usageTextLength));
  EXPECT_EQ(os.standardOutputData, "");
  for (Service s : os.calls) EXPECT_NE(s, Service::read);

  // A wrong option after /? wins over the screen, so the rest of the command line is checked
  // before the screen is shown.
  FakePlatform withError;
  expectEnd(withError, "/? /X", 1u, Message::unknownOption);
}

// A usage screen that cannot be written is a write error: the message (which
// may get through where the screen did not) and exit code 2.
TEST(Report, UsageScreenThatCannotBeWrittenIsAWriteError) {
  FakePlatform failed;
  failed.faults = {failing(Service::write, errorDiskFull)};
  expectEnd(failed, "/?", 2u, Message::writeError);
  FakePlatform cut;
  cut.faults = {shortTransfer(Service::write, standardError)};
  EXPECT_EQ(runInProcess(cut, "/?"), 2u);
  EXPECT_EQ(cut.standardErrorData,
            std::string(usageText(), usageTextLength / 2) + messageBytes(Message::writeError));
}

TEST(Report, LinuxHelpAndVersionOnStandardOutput) {
  FakePlatform help;
  EXPECT_EQ(runInProcess(help, "--help"), 0u);
  EXPECT_EQ(help.standardOutputData, linuxHelpText());
  EXPECT_EQ(help.standardErrorData, "");
  FakePlatform version;
  EXPECT_EQ(runInProcess(version, "--version"), 0u);
  EXPECT_EQ(version.standardOutputData, versionText());
  // Help or version text that is not written in full is a failure: a closed output and a write
  // that takes only part of the text both end with code 2.
  for (const char* argument : {"--help", "--version"}) {
    SCOPED_TRACE(argument);
    FakePlatform closed;
    closed.standardOutputClosed = true;
    expectEnd(closed, argument, 2u, Message::writeError);
    FakePlatform shortWrite;
    shortWrite.faults = {shortTransfer(Service::write, standardOutput)};
    expectEnd(shortWrite, argument, 2u, Message::writeError);
  }
  // With /R behind it, --help no longer asks for the help: the run ends with code 1.
  FakePlatform descending;
  expectEnd(descending, "--help /R", 1u, Message::missingParameter);
}

// The help names every option of the classic screen on a line of its own,
// and says where to read on; the version names the licence.
TEST(Report, LinuxHelpListsEveryOptionAndPointsOn) {
  const std::string help(linuxHelpText());
  std::string options;
  std::size_t at = 0;
  while ((at = help.find("\n  /", at)) != std::string::npos) {
    // The option's letter stands four bytes on, after the LF, two blanks and the slash. Moving
    // there also keeps the next search from finding the same line again.
    at += 4;
    options.push_back(help[at]);
  }
  EXPECT_EQ(options, "USF+-RACOBMLD?");
  for (const char* pointer :
       {"man mirvo", "mirvo '/?'", "/U", "$TMP", "$TMPDIR", "/tmp", "Exit status: 0"}) {
    EXPECT_NE(help.find(pointer), std::string::npos) << pointer;
  }
  const std::string version(versionText());
  EXPECT_EQ(version.substr(0, version.find('\n') + 1), "mirvo 1.01\n");
  EXPECT_NE(version.find("Copyright"), std::string::npos);
  EXPECT_NE(version.find("MIT"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::test
