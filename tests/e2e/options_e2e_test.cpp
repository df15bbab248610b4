// End-to-end: the command line as a user meets it through the binary. Every
// error reaches standard error with exit code 1 before anything is read or
// written; the usage screen after `/?` replaces the run; `--help` and
// `--version` answer on standard output; the limits of the options are
// accepted where they should be. Messages written to a UTF-8 terminal are
// converted from code page 437, anywhere else they go out unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message.h"
#include "support/run_binary.h"

namespace mirvo::test {
namespace {

// Something to sort, so that a run that wrongly goes ahead would show.
const std::string sampleInput = "pear\r\napple\r\n";

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  Message message;
};

TEST(EndToEndOptions, ErrorsEndWithExitCodeOneBeforeAnyInputIsRead) {
  const std::vector<std::string> sixtyFiveFields = [] {
    std::vector<std::string> args;
    for (int i = 1; i <= 65; ++i) args.push_back("/+" + std::to_string(i));
    return args;
  }();
  const std::vector<ErrorCase> cases = {
      {"unknown letter", {"/X"}, Message::unknownOption},
      {"lone slash", {"/"}, Message::unknownOption},
      {"double slash", {"//"}, Message::unknownOption},
      {"error wins over usage", {"/?", "/X"}, Message::unknownOption},
      {"error after usage and valid options", {"/?", "/D", "/+1,0"}, Message::parameterOutOfRange},
      {"letters joined", {"/RB"}, Message::extraCharacters},
      {"bare word", {"input.txt"}, Message::extraCharacters},
      {"junk after number", {"/+5x"}, Message::extraCharacters},
      {"65th key field", sixtyFiveFields, Message::extraCharacters},
      {"16 line-end bytes", {"/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, Message::extraCharacters},
      {"column zero", {"/+0"}, Message::parameterOutOfRange},
      {"length zero", {"/+1,0"}, Message::parameterOutOfRange},
      {"fixed length too long", {"/F65520"}, Message::parameterOutOfRange},
      {"line-end byte too big", {"/S256"}, Message::parameterOutOfRange},
      {"work area zero", {"/M0"}, Message::parameterOutOfRange},
      {"average length too long", {"/L65520"}, Message::parameterOutOfRange},
      {"fixed length without number", {"/F"}, Message::missingParameter},
      {"line end with trailing comma", {"/S13,"}, Message::missingParameter},
      {"key length missing", {"/+1,"}, Message::missingParameter},
      {"number sign alone", {"/+#"}, Message::invalidNumber},
      {"radix too big", {"/+33#5"}, Message::invalidNumber},
      {"digit outside radix", {"/+16#G"}, Message::invalidNumber},
      {"--help with more", {"--help", "/D"}, Message::missingParameter},
  };
  for (const ErrorCase& c : cases) {
    fromFileAndPipe(c.name, [&](bool fromFile) {
      ScratchDirectory scratch;
      RunSpec job;
      job.args = c.args;
      job.input = sampleInput;
      job.inputFromFile = fromFile;
      job.workingDirectory = scratch.sub("cwd");
      job.env = {{"TMP", scratch.sub("tmp")}};
      expectResult(runMirvo(job), {"", messageBytes(c.message), 1, 0});
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
      EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
    });
  }
}

TEST(EndToEndOptions, UsageScreenReplacesTheRun) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/?"}, {"/?", "/D", "/R", "/U"}, {"-?"}}) {
    fromFileAndPipe(
        args.front() + " with " + std::to_string(args.size() - 1) + " more", [&](bool fromFile) {
          RunSpec job;
          job.args = args;
          job.input = sampleInput;
          job.inputFromFile = fromFile;
          const RunResult r = runMirvo(job);
          EXPECT_EQ(r.exitCode, 0);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.inputConsumed, 0u);
          // The screen alone: no report after it even with /D.
          ASSERT_EQ(r.err.size(), 1863u);
          EXPECT_EQ(r.err.substr(0, 2), "\r\n");
          EXPECT_EQ(static_cast<unsigned char>(r.err.back()), 217u);
          EXPECT_NE(r.err.find("Aufruf:  MIRVO [Option ...] [ < Eingabedatei] [ > Ausgabedatei]"),
                    std::string::npos);
        });
  }
}

// --help is English ASCII text of at most 80 columns on standard output,
// the same bytes in every locale and through a pipe; the classic screen of
// /? is not touched by it.
TEST(EndToEndOptions, HelpAndVersionAnswerOnStandardOutput) {
  RunSpec usage;
  usage.args = {"/?"};
  const RunResult classic = runMirvo(usage);
  EXPECT_EQ(classic.err.size(), 1863u);
  EXPECT_EQ(classic.out, "");

  RunSpec plain;
  plain.args = {"--help"};
  const std::string help = runMirvo(plain).out;
  EXPECT_EQ(help.rfind("Usage: mirvo", 0), 0u);
  std::size_t column = 0;
  for (const char c : help) {
    column = c == '\n' ? 0 : column + 1;
    EXPECT_LE(column, 80u);
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << static_cast<int>(c);
  }
  EXPECT_EQ(help.back(), '\n');

  struct Case {
    const char* argument;
    std::string out;
  };
  for (const Case& c :
       {Case{"--help", help}, Case{"--version",
                                   "mirvo 1.01\nCopyright (c) 2026 The MIRVO "
                                   "developers; released under the MIT licence.\n"}}) {
    for (const char* lang : {"C.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1", "C"}) {
      RunSpec job;
      job.args = {c.argument};
      job.env = {{"LANG", lang}};
      job.input = sampleInput;
      expectFromFileAndPipe(std::string(c.argument) + " " + lang, job, {c.out, "", 0, 0});
    }
  }
}

// An answer that cannot be written is a write error, with its message.
TEST(EndToEndOptions, HelpOrVersionThatCannotBeWrittenIsAWriteError) {
  for (const char* argument : {"--help", "--version"}) {
    for (const char* output : {"full", "closed"}) {
      SCOPED_TRACE(std::string(argument) + ", output " + output);
      RunSpec job;
      if (output[0] == 'f') {
        job.args = {argument};
        job.outputPath = "/dev/full";
      } else {
        job.shell = std::string("exec >&-; exec \"$MIRVO\" ") + argument;
      }
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.err, messageBytes(Message::writeError));
      EXPECT_EQ(r.exitCode, 2);
    }
  }
}

// So is a usage screen that cannot be written, in every locale's form of it.
TEST(EndToEndOptions, UsageScreenThatCannotBeWrittenIsAWriteError) {
  for (const char* error : {"2>/dev/full", "2>&-"}) {
    for (const char* lang : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(std::string(error) + ", " + lang);
      RunSpec job;
      job.env = {{"LANG", lang}};
      job.shell = std::string("exec ") + error + "; exec \"$MIRVO\" '/?'";
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.exitCode, 2);
    }
  }
}

// The limits of the options, accepted; each case is checked by what the
// sort then does with a small input.
TEST(EndToEndOptions, ValuesAtTheirLimitsAreAccepted) {
  std::vector<std::string> sixtyFourFields;
  for (int i = 1; i <= 64; ++i) sixtyFourFields.push_back("/+" + std::to_string(i) + ",1");
  // Lines that differ only in byte 64 are ordered by the 64th field; lines
  // that differ only in byte 65 are equal in every field and keep their order.
  const std::string same63(63, 'k');
  const std::string fieldInput =
      same63 + "b\r\n" + same63 + "a\r\n" + same63 + "az\r\n" + same63 + "ay\r\n";
  const std::string fieldOutput =
      same63 + "a\r\n" + same63 + "az\r\n" + same63 + "ay\r\n" + same63 + "b\r\n";
  const std::string record(65519, 'r');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"64 key fields", sixtyFourFields, fieldInput, fieldOutput},
      {"key beyond every line keeps input order",
       {"/+4294967295,4294967295"},
       "pear\r\napple\r\nfig\r\n",
       "pear\r\napple\r\nfig\r\n"},
      {"saturated work-area size", {"/M99999999999999999999"}, sampleInput, "apple\r\npear\r\n"},
      {"longest fixed length", {"/F65519"}, record + record, record + record},
      {"15 line-end bytes",
       {"/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
       "b\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
       "a",
       "a\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
       "b\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"},
      {"blanks and tabs only", {" ", "\t", ""}, sampleInput, "apple\r\npear\r\n"},
      {"options joined and mixed case", {"-u-r/a"}, "a\nB\nc\n", "c\na\nB\n"},
  };
  for (const Case& c : cases) {
    RunSpec job;
    job.args = c.args;
    job.input = c.input;
    expectFromFileAndPipe(c.name, job, {c.out, "", 0});
  }
}

TEST(EndToEndOptions, UsageScreenOnAUtf8TerminalEndsWithTheCornerInUtf8) {
  RunSpec job;
  job.args = {"/?"};
  job.errorToTerminal = true;
  job.env = {{"LC_ALL", "C.UTF-8"}};
  const RunResult r = runMirvo(job);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_GT(r.err.size(), 1863u);
  EXPECT_EQ(r.err.substr(r.err.size() - 3), "\xE2\x94\x98");  // U+2518
  EXPECT_NE(r.err.find("Default: Aktuelle."), std::string::npos);
}

// The habits of sort that the README answers: the ones that look alike and
// exit 0 with another meaning, the ones that are errors, and the recipes
// for unique lines and file arguments.
TEST(EndToEndOptions, SortHabitsDoWhatTheReadmeSays) {
  const std::string lines = "b\na\nb\n";
  struct Case {
    const char* name;
    std::string shell;  // in a directory holding the file `table` of 256 bytes
    int exitCode;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"-u is /U: sorted, duplicates kept", "\"$MIRVO\" -u", 0, "a\nb\nb\n"},
      {"/U /A | uniq", "\"$MIRVO\" /U /A | uniq", 0, "a\nb\n"},
      {"-r on LF text: descending LF lines", "\"$MIRVO\" -r", 0, "b\nb\na\n"},
      {"-oFILE reads FILE as a table", "\"$MIRVO\" /U -otable; cmp -s table t0", 0, "a\nb\nb\n"},
      {"-d reports on standard error", "\"$MIRVO\" /U -d 2>/dev/null", 0, "a\nb\nb\n"},
      {"file arguments through cat", "printf 'c\\n' > f; cat - f | \"$MIRVO\" /U", 0,
       "a\nb\nb\nc\n"},
      {"-s is an error", "\"$MIRVO\" /U -s 2>/dev/null", 1, ""},
      {"-n is an error", "\"$MIRVO\" /U -n 2>/dev/null", 1, ""},
      {"a file name is an error", "\"$MIRVO\" /U f 2>/dev/null", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    std::string table(256, '\0');
    for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<char>(b);
    writeFile(scratch.path() + "/table", table);
    writeFile(scratch.path() + "/t0", table);
    RunSpec job;
    job.shell = c.shell;
    job.input = lines;
    job.workingDirectory = scratch.path();
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace mirvo::test
