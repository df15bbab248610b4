// End-to-end: how standard input is cut into lines and records and how they
// come out. Line ends of 0 to 15 bytes, a last line without one, Ctrl-Z,
// fixed-length records and the longest line that each line end allows, from
// a file and through a pipe (which hands the bytes over in pieces, so line
// ends can straddle two reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/message.h"
#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  std::string in;
  std::string out;
};

void expectSorts(const LineCase& c) {
  RunSpec job;
  job.args = c.args;
  job.input = c.in;
  expectFromFileAndPipe(c.name, job, {c.out, "", 0, c.in.size()});
}

TEST(EndToEndLines, LineEndsAndRecords) {
  using namespace std::string_literals;
  const std::string ctrlZ = "\x1A";
  const std::vector<LineCase> cases = {
      {"CR LF by default", {}, "b\r\na\r\n", "a\r\nb\r\n"},
      {"/S13,10 is the default", {"/S13,10"}, "b\r\na\r\n", "a\r\nb\r\n"},
      {"last line gets CR LF", {}, "b\r\na", "a\r\nb\r\n"},
      {"one byte alone", {}, "a", "a\r\n"},
      {"LF under /U", {"/U"}, "b\na\n", "a\nb\n"},
      {"last line gets LF", {"/U"}, "b\na", "a\nb\n"},
      {"NUL-terminated records", {"/S0"}, "b\0a\0"s, "a\0b\0"s},
      {"last record gets NUL", {"/S0"}, "b\0a"s, "a\0b\0"s},
      {"empty lines", {}, "b\r\n\r\n\r\n", "\r\n\r\nb\r\n"},
      // The first CR is a false start and belongs to the line.
      {"CR CR LF", {}, "y\r\r\nx\r\n", "x\r\ny\r\r\n"},
      {"lone CR at the very end", {}, "b\r\na\r", "a\r\r\nb\r\n"},
      {"Ctrl-Z ends the input", {}, "b" + ctrlZ + "a\r\nc\r\n", "b\r\n"},
      {"Ctrl-Z is a byte under /B", {"/B"}, "b" + ctrlZ + "a\r\n", "b" + ctrlZ + "a\r\n"},
      {"fixed records back to back", {"/F4"}, "ccccbbbbaaaa", "aaaabbbbcccc"},
      // /F after /U: no line end at all, and Ctrl-Z is a byte.
      {"/U then /F4", {"/U", "/F4"}, "cc\nc" + ctrlZ + "bbbaaaa", ctrlZ + "bbbaaaacc\nc"},
      {"empty input", {}, "", ""},
      {"empty input, fixed", {"/F4"}, "", ""},
  };
  for (const LineCase& c : cases) expectSorts(c);
}

TEST(EndToEndLines, ShortFixedLengthInputIsRefused) {
  fromFileAndPipe("/F4", [](bool fromFile) {
    RunSpec job;
    job.args = {"/F4"};
    job.input = "0123456789";
    job.inputFromFile = fromFile;
    // A file's size is checked before it is read; a pipe shows the short
    // record only at its end.
    expectResult(runMirvo(job),
                 {"", messageBytes(Message::fixedLengthMismatch), 2, fromFile ? 0u : 10u});
  });
}

// The shell reads a 3-byte header off the file before the program starts:
// the ten 10-byte records that the file still holds are sorted, and 3 more
// bytes left behind would be a short record.
TEST(EndToEndLines, FixedLengthFileAfterAConsumedHeader) {
  std::string records;
  for (int i = 9; i >= 0; --i) records += std::string(9, static_cast<char>('0' + i)) + "\n";
  std::string sorted;
  for (int i = 0; i <= 9; ++i) sorted += std::string(9, static_cast<char>('0' + i)) + "\n";
  const std::string skipHeader = "dd bs=3 count=1 of=/dev/null 2>/dev/null; exec \"$MIRVO\" /F10";
  RunSpec job;
  job.shell = skipHeader;
  job.input = "HDR" + records;
  expectResult(runMirvo(job), {sorted, "", 0, 103});
  job.input = "HDR" + records + "xyz";
  expectResult(runMirvo(job), {"", messageBytes(Message::fixedLengthMismatch), 2, 3});
}

// With none of /U, /S and /F the text chooses: Linux text (LF, Ctrl-Z a
// byte) when its first 65521 bytes hold an LF that no CR precedes, before
// a Ctrl-Z when an LF stands there, else CR LF text with the classic rules.
// The same from a file and a pipe, whatever /M and /L say.
TEST(EndToEndLines, TheTextChoosesTheLineEndWhenNoOptionDoes) {
  using namespace std::string_literals;
  const std::string ctrlZ = "\x1A";
  const std::string tooLong = messageBytes(Message::lineTooLong);
  // LF lines that fill the input up to `size` bytes, then `tail`: the
  // filler lines "f..." sort after "a" and before "z".
  const auto fillTo = [](std::size_t size, const std::string& tail) {
    std::string text = "z\na\n";
    while (text.size() + 1001 <= size) text += "f" + std::string(999, 'x') + "\n";
    return text + "f" + std::string(size - text.size() - 2, 'y') + "\n" + tail;
  };
  // The sorted filler, with the tail's line where it falls.
  const auto sortedFill = [](std::string text) {
    std::vector<std::string> lines = splitLines(text, "\n");
    std::sort(lines.begin(), lines.end());
    return joinLines(lines, "\n");
  };
  const std::string mixed = "b\r\na\r\n" + fillTo(70000, "");
  const std::string crLfFront = "b\r\n" + std::string(65516, 'x') + "\r\n";  // 65521 bytes
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"LF text", {}, "b\na\n", {"a\nb\n", "", 0}},
      {"LF text, last line unended", {}, "b\na", {"a\nb\n", "", 0}},
      {"CR LF text", {}, "b\r\na\r\n", {"a\r\nb\r\n", "", 0}},
      {"CR LF lines, then LF lines", {}, "b\r\na\r\nz\ny\nx\n", {"a\r\nb\r\nx\ny\nz\n", "", 0}},
      {"LF lines, then CR LF lines", {}, "c\nb\r\na\n", {"a\nb\r\nc\n", "", 0}},
      {"CR LF lines, then LF lines over 64 KB", {}, mixed, {sortedFill(mixed), "", 0}},
      {"CR LF text: its front alone decides",
       {},
       crLfFront + "a\n",
       {"a\n\r\nb\r\n" + std::string(65516, 'x') + "\r\n", "", 0}},
      {"no LF at all", {}, "b\ra", {"b\ra\r\n", "", 0}},
      {"an LF only after the front", {}, std::string(65521, 'x') + "\n", {"", tooLong, 2}},
      {"LF text: 65519 bytes accepted",
       {},
       "y\n" + std::string(65519, 'x') + "\n",
       {std::string(65519, 'x') + "\ny\n", "", 0}},
      {"LF text: 65520 bytes refused",
       {},
       "y\n" + std::string(65520, 'x') + "\n",
       {"", tooLong, 2}},
      {"Linux text: a Ctrl-Z is a byte",
       {},
       "b\na" + ctrlZ + "c\nd\n",
       {"a" + ctrlZ + "c\nb\nd\n", "", 0}},
      {"Linux text: a Ctrl-Z before the first LF",
       {},
       "b" + ctrlZ + "a\nc\n",
       {"b" + ctrlZ + "a\nc\n", "", 0}},
      {"CR LF text ends at its Ctrl-Z", {}, "b" + ctrlZ + "a\r\nc\r\n", {"b\r\n", "", 0}},
      {"CR LF before the Ctrl-Z decides alone",
       {},
       "b\r\na\r\n" + ctrlZ + "d\nc\n",
       {"a\r\nb\r\n", "", 0}},
      {"CR LF text ends at a Ctrl-Z past its front",
       {},
       crLfFront + "a\r\n" + ctrlZ + "c\n",
       {"a\r\nb\r\n" + std::string(65516, 'x') + "\r\n", "", 0}},
      {"/B: Ctrl-Z is a byte of LF text",
       {"/B"},
       "c\nb" + ctrlZ + "a\n",
       {"b" + ctrlZ + "a\nc\n", "", 0}},
      {"/B: the bare LF after a Ctrl-Z counts",
       {"/B"},
       "b\r\n" + ctrlZ + "a\n",
       {ctrlZ + "a\nb\r\n", "", 0}},
      {"/U: a Ctrl-Z still ends the input", {"/U"}, "b\na" + ctrlZ + "c\n", {"a\nb\n", "", 0}},
      {"/S13,10 on LF text: one line", {"/S13,10"}, "b\na\n", {"b\na\n\r\n", "", 0}},
      {"/U on CR LF text", {"/U"}, "b\r\na\r\n", {"a\r\nb\r\n", "", 0}},
      {"/F2 on LF text", {"/F2"}, "b\na\n", {"a\nb\n", "", 0}},
      {"/U then /S13,10", {"/U", "/S13,10"}, "b\na\n", {"b\na\n\r\n", "", 0}},
      {"/L1 and /M on LF text", {"/L1", "/M300k"}, "b\na\n", {"a\nb\n", "", 0}},
      {"empty input", {}, "", {"", "", 0}},
  };
  for (const Case& c : cases) {
    RunSpec job;
    job.args = c.args;
    job.input = c.in;
    expectFromFileAndPipe(c.name, job, c.expected);
  }
}

// A writer that keeps the pipe open after the Ctrl-Z that ends CR LF text
// is not waited on: the bytes before it decide, and the sort ends while the
// writer still sleeps. `timeout` is a hang guard only.
TEST(EndToEndLines, APipeHeldOpenAfterTheDecidingCtrlZIsNotWaitedOn) {
  struct Case {
    const char* name;
    const char* args;
    const char* firstBytes;  // printf's format; the writer then holds the pipe
    const char* output;
  };
  const Case cases[] = {
      {"CR LF text", "", "b\\r\\na\\r\\n\\032c\\n", "a\r\nb\r\n"},
      {"an explicit line end", "/S13,10", "b\\r\\na\\032c\\n", "a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSpec job;
    job.shell = std::string("mkfifo in || exit 99; (printf '") + c.firstBytes +
                "'; exec sleep 3600) > in & writer=$!; timeout 180 \"$MIRVO\" " + c.args +
                " < in; code=$?; kill $writer; rm in; exit $code";
    expectResult(runMirvo(job), {c.output, "", 0});
  }
}

// The choice holds for every batch and run: LF text through the merge sorts
// as under /U, and /D counts its lines.
TEST(EndToEndLines, LfTextThroughTheMerge) {
  const Lines text = numberedLines(60000, "line ", "");
  ASSERT_GT(text.input.size(), 4u * 131072u);  // several runs in the smallest work area
  for (const char* memory : {"/M100k", "/M64m"}) {
    ScratchDirectory scratch;
    RunSpec job;
    job.args = {"/A", memory, "/D"};
    job.input = text.input;
    job.env = {{"TMP", scratch.sub("tmp")}};
    fromFileAndPipe(memory, [&](bool fromFile) {
      job.inputFromFile = fromFile;
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_TRUE(sameOutput(r.out, text.sorted));
      EXPECT_NE(r.err.find("Gelesene Zeilen:                       60000\r\n"), std::string::npos);
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
    });
  }
}

// A line is accepted when it and its line end fit into 65520 bytes; a last
// line without line end when it has at most 65519 bytes.
TEST(EndToEndLines, LongestLines) {
  const std::string crlf = "\r\n";
  const std::string lf = "\n";
  std::string fifteen;
  for (char b = 1; b <= 15; ++b) fifteen.push_back(b);
  const std::vector<std::string> fifteenArgs = {"/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"};

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string lineEnd;
    std::size_t length;
    bool ended;  // the long line, the last one, has its line end
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"CR LF 65518", {}, crlf, 65518, true, true},
      {"CR LF 65519", {}, crlf, 65519, true, false},
      {"CR LF 65520", {}, crlf, 65520, true, false},
      {"LF 65518", {"/U"}, lf, 65518, true, true},
      {"LF 65519", {"/U"}, lf, 65519, true, true},
      {"LF 65520", {"/U"}, lf, 65520, true, false},
      {"15 bytes 65505", fifteenArgs, fifteen, 65505, true, true},
      {"15 bytes 65506", fifteenArgs, fifteen, 65506, true, false},
      {"15 bytes 65518", fifteenArgs, fifteen, 65518, true, false},
      {"15 bytes 65519", fifteenArgs, fifteen, 65519, true, false},
      {"15 bytes 65520", fifteenArgs, fifteen, 65520, true, false},
      {"CR LF unended 65518", {}, crlf, 65518, false, true},
      {"CR LF unended 65519", {}, crlf, 65519, false, true},
      {"CR LF unended 65520", {}, crlf, 65520, false, false},
      {"LF unended 65519", {"/U"}, lf, 65519, false, true},
      {"LF unended 65520", {"/U"}, lf, 65520, false, false},
      {"15 bytes unended 65519", fifteenArgs, fifteen, 65519, false, true},
      {"15 bytes unended 65520", fifteenArgs, fifteen, 65520, false, false},
  };
  for (const Case& c : cases) {
    const std::string line(c.length, 'x');
    RunSpec job;
    job.args = c.args;
    // A short line first, so that the sort has something to move.
    job.input = "y" + c.lineEnd + line + (c.ended ? c.lineEnd : "");
    expectFromFileAndPipe(c.name, job,
                          c.accepted ? Expected{line + c.lineEnd + "y" + c.lineEnd, "", 0}
                                     : Expected{"", messageBytes(Message::lineTooLong), 2});
  }
}

// Through runs, every line comes back with its line end, so an unended last
// line longer than 65520 minus the line end does not fit a run's window.
TEST(EndToEndLines, LongUnendedLastLineThroughRuns) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "line " + std::to_string(i % 977) + "\r\n";
  ASSERT_GT(body.size(), 131072u);  // more than one batch in the smallest work area
  // The input's last line has no line end and gets one in its run; the
  // merge cuts it by its length, so even a line that no longer fits the
  // search window with its line end comes out as one batch gives it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  const std::string line(65519, 'z');
  std::string lfBody = body;
  for (std::size_t at = lfBody.find("\r\n"); at != std::string::npos; at = lfBody.find("\r\n", at))
    lfBody.erase(at, 1);
  const std::vector<Case> cases = {
      {"CR LF, 65518", {"/M100k"}, body + std::string(65518, 'z')},
      {"CR LF, 65519", {"/M100k"}, body + line},
      {"LF, 65519", {"/U", "/M100k"}, lfBody + line},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    RunSpec job;
    job.args = c.args;
    job.input = c.input;
    job.env = {{"TMP", scratch.sub("tmp")}};
    job.workingDirectory = scratch.sub("cwd");
    RunSpec oneBatch = job;
    oneBatch.args.back() = "/M64m";
    SCOPED_TRACE(c.name);
    const RunResult r = runMirvo(job);
    const RunResult reference = runMirvo(oneBatch);
    EXPECT_EQ(reference.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(sameOutput(r.out, reference.out));
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
  }
}

}  // namespace
}  // namespace mirvo::test
