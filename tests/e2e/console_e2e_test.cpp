// End-to-end: the texts on standard error (a message, the usage screen, the
// /D report) as each locale gets them. In C, POSIX and every locale whose
// character set is not UTF-8 they are the code page 437 bytes with CR LF
// line ends; in a UTF-8 locale they are UTF-8 with LF line ends, through a
// pipe as on a terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "report/usage_text.h"
#include "support/console_text.h"
#include "support/message.h"
#include "support/run_binary.h"

namespace mirvo::test {
namespace {

struct ConsoleText {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
};

const std::vector<ConsoleText>& consoleTexts() {
  static const std::vector<ConsoleText> texts = {
      {"a message", {"/RB"}, "", 1},
      {"the usage screen", {"/?"}, "", 0},
      {"the /D report", {"/D"}, "b\na\n", 0},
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
      EXPECT_EQ(err, utf8);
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

}  // namespace
}  // namespace mirvo::test
