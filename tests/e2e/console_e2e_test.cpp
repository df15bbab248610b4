// End-to-end: the texts on standard error (a message, the usage screen, the
// /D report) as each locale gets them. In C, POSIX and every locale whose
// character set is not UTF-8 they are the code page 437 bytes with CR LF
// line ends; in a UTF-8 locale they are UTF-8 with LF line ends, through a
// pipe as on a terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "report/usage_text.h"
#include "support/console_text.h"
#include "support/message.h"
#include "support/run_binary.h"
#include "support/scratch_directory.h"

namespace mirvo::test {
namespace {

struct ConsoleText {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  std::string utf8Line;  // what follows the text in a UTF-8 locale
};

const std::vector<ConsoleText>& consoleTexts() {
  static const std::vector<ConsoleText> texts = {
      {"a message", {"/RB"}, "", 1, "  '/RB': 'B' is no option; each option begins with / or -\n"},
      {"the usage screen", {"/?"}, "", 0, ""},
      {"the /D report", {"/D"}, "b\na\n", 0, ""},
  };
  return texts;
}

RunResult runWith(const ConsoleText& text, const std::map<std::string, std::string>& env,
                  bool terminal) {
  RunSpec job;
  job.args = text.args;
  job.input = text.input;
  job.inputFromFile = false;
  job.env = env;
  job.errorToTerminal = terminal;
  const RunResult r = runMirvo(job);
  EXPECT_EQ(r.exitCode, text.exitCode);
  return r;
}

// Under C, the design's bytes; every other such locale gives the same.
TEST(EndToEndConsole, OutsideUtf8LocalesTheTextsAreCodePage437WithCrLf) {
  const std::string report = "\r\nVorhandener Systemspeicher:";
  const std::string outputBuffer =
      "\r\nGr\x94\xE1"
      "e des Ausgabepuffers:";
  const std::string linesRead = "\r\n\r\nGelesene Zeilen:                           2\r\n";
  for (const ConsoleText& text : consoleTexts()) {
    SCOPED_TRACE(text.name);
    const RunResult design = runWith(text, {{"LC_ALL", "C"}}, false);
    const std::string& err = design.err;
    if (text.args[0] == "/RB") {
      EXPECT_EQ(err, messageBytes(Message::extraCharacters));
    } else if (text.args[0] == "/?") {
      EXPECT_EQ(err.size(), usageTextLength);
      EXPECT_EQ(err.substr(0, 2), "\r\n");
      EXPECT_EQ(err.back(), '\xD9');  // the frame's corner
    } else {
      EXPECT_EQ(err.substr(0, report.size()), report);
      EXPECT_NE(err.find(outputBuffer), std::string::npos);
      ASSERT_GT(err.size(), linesRead.size());
      EXPECT_EQ(err.substr(err.size() - linesRead.size()), linesRead);
    }
    const std::map<std::string, std::string> others[] = {
        {{"LC_ALL", "POSIX"}}, {{"LANG", "de_DE.ISO-8859-1"}}, {{"LANG", "C"}}};
    for (const auto& env : others) {
      SCOPED_TRACE(env.begin()->second);
      EXPECT_EQ(runWith(text, env, false).err, err);
      EXPECT_EQ(runWith(text, env, true).err, err);
    }
  }
}

void expectUtf8Texts(const std::map<std::string, std::string>& env) {
  for (const ConsoleText& text : consoleTexts()) {
    SCOPED_TRACE(text.name);
    const std::string design = runWith(text, {{"LC_ALL", "C"}}, false).err;
    const std::string utf8 = inUtf8Locale(design);
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(terminal ? "terminal" : "pipe");
      const std::string err = runWith(text, env, terminal).err;
      EXPECT_EQ(err, utf8 + text.utf8Line);
      EXPECT_EQ(err.find('\r'), std::string::npos);
    }
  }
}

TEST(EndToEndConsole, InCUtf8TheTextsAreUtf8WithLf) {
  // The conversion itself, spelt out once.
  const std::string message =
      "MIRVO: \xC3\x9C"
      "berz\xC3\xA4hlige Zeichen in Kommandozeile.\n";
  EXPECT_EQ(inUtf8Locale(messageBytes(Message::extraCharacters)), message);
  expectUtf8Texts({{"LC_ALL", "C.UTF-8"}});
}

TEST(EndToEndConsole, InGermanUtf8TheTextsAreUtf8WithLf) {
  const std::string locales = compiledUtf8Locale("de_DE");
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
  expectUtf8Texts({{"LOCPATH", locales}, {"LANG", "de_DE.UTF-8"}});
}

// In a UTF-8 locale a message is followed by one line in English that
// names its culprit as the user typed it, or a file by its path with the
// system's own words; in C the message stands alone, as ever.
TEST(EndToEndConsole, MessagesNameTheirCulpritInUtf8AndStandAloneInC) {
  const std::string binDir = binaryPath().substr(0, binaryPath().rfind('/'));
  const std::string noOption =
      "' is no option: MIRVO sorts standard input to standard output, as in ";
  const std::string unknown = "': no such option; mirvo --help lists them\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shell;  // instead of the arguments, with a redirection
    std::map<std::string, std::string> env;
    Message message;
    std::string prefix, suffix;  // of the line; a process id may stand between
  };
  const std::vector<Case> cases = {
      {"a file name",
       {"file.txt"},
       "",
       {},
       Message::extraCharacters,
       "  'file.txt" + noOption + "mirvo < file.txt > sorted.txt\n",
       ""},
      {"-o out",
       {"-o", "out"},
       "",
       {},
       Message::extraCharacters,
       "  'out" + noOption + "mirvo < out > sorted.txt\n",
       ""},
      {"-ru",
       {"-ru"},
       "",
       {},
       Message::extraCharacters,
       "  '-ru': 'u' is no option; each option begins with / or -\n",
       ""},
      {"-k2", {"-k2"}, "", {}, Message::unknownOption, "  '-k2" + unknown, ""},
      {"-n", {"-n"}, "", {}, Message::unknownOption, "  '-n" + unknown, ""},
      {"-t,", {"-t,"}, "", {}, Message::unknownOption, "  '-t," + unknown, ""},
      {"a full device",
       {},
       "exec \"$MIRVO\" > /dev/full",
       {},
       Message::writeError,
       "  standard output: No space left on device\n",
       ""},
      {"a directory on standard input",
       {},
       "exec \"$MIRVO\" < /",
       {},
       Message::inputReadError,
       "  standard input: Is a directory\n",
       ""},
      {"no temporary directory",
       {"/M100k"},
       "",
       {{"TMP", "/nonexistent"}},
       Message::cannotOpenTempWrite,
       "  /nonexistent/MV",
       "O.TMP: No such file or directory\n"},
      {"no table file",
       {"/Onot-there.tab"},
       "",
       {},
       Message::cannotOpenTable,
       "  the table file not-there.tab (last tried as " + binDir +
           "/not-there.tab): No such file or directory\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      const bool utf8 = std::string(locale) != "C";
      RunSpec job;
      job.args = c.args;
      job.shell = c.shell;
      job.input = inputOfRuns(3).input;
      job.inputFromFile = false;
      job.env = c.env;
      job.env["LC_ALL"] = locale;
      const RunResult r = runMirvo(job);
      const std::string message = messageBytes(c.message);
      EXPECT_EQ(r.exitCode, c.message <= Message::invalidNumber ? 1 : 2);
      if (!utf8) {
        EXPECT_EQ(r.err, message);
        continue;
      }
      const std::string converted = inUtf8Locale(message);
      ASSERT_EQ(r.err.substr(0, converted.size()), converted);
      const std::string line = r.err.substr(converted.size());
      EXPECT_EQ(line.substr(0, c.prefix.size()), c.prefix);
      EXPECT_TRUE(line.ends_with(c.suffix)) << line;
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
  }
}

// A sort of 200000 lines, `tail` after them, with standard error on a
// terminal, in `scratch` with its temporary files. Its input
// stops after 600000 bytes and then comes a piece at a time until the
// status line shows, which takes the sort past the line's delay; then the
// rest follows.
RunSpec slowSort(const ScratchDirectory& scratch, const std::vector<std::string>& args,
                 const std::string& tail = "") {
  RunSpec job;
  job.args = args;
  job.input = numberedLines(200000, "", "").input + tail;
  job.inputFromFile = false;
  job.inputHeldFrom = 600000;
  job.errorAwaited = "\rMIRVO: ";
  job.workingDirectory = scratch.path();
  job.env["TMP"] = scratch.path();
  job.errorToTerminal = true;
  return job;
}

// What standard error held around the status line: the text before it, the
// lines drawn, the blanks that erased it, and the text after it.
struct AroundTheLine {
  std::string before;
  std::vector<std::string> lines;
  std::string blanks;
  std::string after;
};

AroundTheLine splitAroundTheLine(const std::string& err) {
  AroundTheLine parts;
  const std::size_t first = err.find("\rMIRVO: ");
  if (first == std::string::npos) return parts;
  parts.before = err.substr(0, first);
  std::size_t at = first;
  for (;;) {
    const std::size_t next = err.find('\r', at + 1);
    if (next == std::string::npos) return parts;
    const std::string piece = err.substr(at + 1, next - at - 1);
    if (piece.starts_with("MIRVO: Lese") || piece.starts_with("MIRVO: Misch")) {
      parts.lines.push_back(piece);
      at = next;
      continue;
    }
    parts.blanks = piece;
    parts.after = err.substr(next + 1);
    return parts;
  }
}

void expectErasedLine(const AroundTheLine& parts) {
  ASSERT_FALSE(parts.lines.empty());
  EXPECT_TRUE(parts.lines[0].starts_with("MIRVO: Lese und sortiere, ")) << parts.lines[0];
  EXPECT_EQ(parts.blanks, std::string(parts.blanks.size(), ' '));
  for (const std::string& line : parts.lines) {
    // Each line drawn covers at most what the blanks erase, and fits 80 columns.
    EXPECT_LE(line.find_last_not_of(' ') + 1, parts.blanks.size());
    EXPECT_LE(line.size(), 80u);
  }
}

TEST(EndToEndProgress, ALongSortShowsItsLineAndErasesItBeforeTheReport) {
  const Lines text = numberedLines(200000, "", "");
  const ScratchDirectory scratch;
  const RunResult r = runMirvo(slowSort(scratch, {"/A", "/D"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out == text.sorted);
  const AroundTheLine parts = splitAroundTheLine(r.err);
  expectErasedLine(parts);
  EXPECT_TRUE(parts.before.starts_with("\r\nVorhandener Systemspeicher:"));
  EXPECT_EQ(parts.after, "\r\nGelesene Zeilen:                      200000\r\n");
}

TEST(EndToEndProgress, TheLineIsErasedBeforeAMessage) {
  const ScratchDirectory scratch;
  const RunResult r = runMirvo(slowSort(scratch, {"/A"}, std::string(70000, 'x') + "\n"));
  EXPECT_EQ(r.exitCode, 2);
  const AroundTheLine parts = splitAroundTheLine(r.err);
  expectErasedLine(parts);
  EXPECT_EQ(parts.before, "");
  EXPECT_EQ(parts.after, messageBytes(Message::lineTooLong));
}

// A signal while the line is shown and the sort waits for input: the line
// is erased before the process ends by the signal.
TEST(EndToEndProgress, TheLineIsErasedWhenASignalEndsTheSort) {
  const ScratchDirectory scratch;
  RunSpec job = slowSort(scratch, {"/A"});
  job.outputPath = "/dev/null";
  job.whenErrorShows = [](int processId) { kill(processId, SIGTERM); };
  const RunResult r = runMirvo(job);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  const AroundTheLine parts = splitAroundTheLine(r.err);
  expectErasedLine(parts);
  EXPECT_EQ(parts.after, "");
}

// Sorted output through a pipe may reach the terminal of the status line,
// as `mirvo < big | less` does: the line is erased for good before the
// first sorted byte, also where the merge would redraw it, so the screen
// holds the line, its erasure and then the sorted lines alone.
TEST(EndToEndProgress, TheLineLeavesForGoodBeforeOutputPipedToTheSameTerminal) {
  const Lines text = numberedLines(200000, "", "");
  const ScratchDirectory scratch;
  RunSpec job = slowSort(scratch, {});
  job.shell = "\"$MIRVO\" /A /M1m | cat >&2";
  const RunResult r = runMirvo(job);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  const AroundTheLine parts = splitAroundTheLine(r.err);
  expectErasedLine(parts);
  EXPECT_EQ(parts.before, "");
  EXPECT_TRUE(parts.after == text.sorted) << parts.after.size() << " bytes after the line";
}

// Only a terminal gets the line, and only while MIRVO_PROGRESS is not 0.
// Without a line to wait for, the input arrives in two parts a little more
// than a second apart, so that the sort reads past the line's delay; the
// two sorts wait at the same time, each with its own directory.
TEST(EndToEndProgress, NoLineOnAPipeOrWhenTurnedOff) {
  const Lines text = numberedLines(200000, "", "");
  const ScratchDirectory pipeScratch;
  const ScratchDirectory terminalScratch;
  const auto paused = [&text](const ScratchDirectory& scratch, bool toTerminal) {
    RunSpec job;
    job.workingDirectory = scratch.path();
    job.env["TMP"] = scratch.path();
    writeFile(job.workingDirectory + "/in", text.input);
    job.shell = "{ head -c 600000 in; sleep 1.3; tail -c +600001 in; } | \"$MIRVO\" /A";
    job.errorToTerminal = toTerminal;
    return job;
  };
  const RunSpec onAPipe = paused(pipeScratch, false);
  RunSpec turnedOff = paused(terminalScratch, true);
  turnedOff.env["MIRVO_PROGRESS"] = "0";
  RunResult fromPipe;
  std::thread pipeRun([&] { fromPipe = runMirvo(onAPipe); });
  const RunResult fromTerminal = runMirvo(turnedOff);
  pipeRun.join();
  for (const RunResult* r : std::initializer_list<const RunResult*>{&fromPipe, &fromTerminal}) {
    SCOPED_TRACE(r == &fromPipe ? "pipe" : "MIRVO_PROGRESS=0");
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_TRUE(r->out == text.sorted);
    EXPECT_EQ(r->err, "");
  }
}

}  // namespace
}  // namespace mirvo::test
