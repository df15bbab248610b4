// Line streams through whole runs of the program over the test double:
// line ends, false starts, Ctrl-Z, long lines, fixed-length records, short
// reads and writes.
#include "streams/line_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

struct SortCase {
  const char* name;
  std::string arguments;
  std::string input;
  std::string output;
  std::uint32_t exitCode;
  std::string err;
};

void check(const SortCase& c, std::uint32_t inputType) {
  FakePlatform os;
  os.standardInputData = c.input;
  os.standardInputType = inputType;
  EXPECT_EQ(runInProcess(os, c.arguments), c.exitCode);
  EXPECT_EQ(os.standardOutputData, c.output);
  EXPECT_EQ(os.standardErrorData, c.err);
  EXPECT_EQ(os.memoryInUse, 0u);
}

std::string line(std::size_t length, char fill = 'x') { return std::string(length, fill); }

TEST(LineStreams, CuttingAndWritingLines) {
  const std::string tooLong = messageBytes(Message::lineTooLong);
  const std::string fixed = messageBytes(Message::fixedLengthMismatch);
  const SortCase cases[] = {
      {"empty input", "", "", "", 0, ""},
      {"one byte without line end", "", "a", "a\r\n", 0, ""},
      {"no extra empty line", "", "b\r\na\r\n", "a\r\nb\r\n", 0, ""},
      {"two empty lines", "", "\r\n\r\n", "\r\n\r\n", 0, ""},
      {"false start", "/A", std::string("x\r\r\ny\r\n"), "x\r\r\ny\r\n", 0, ""},
      {"lone CR belongs to the line", "/A", "b\rc\r\na\r", "a\r\r\nb\rc\r\n", 0, ""},
      {"ctrl-z ends the input", "",
       "b\x1a"
       "a\r\n",
       "b\r\n", 0, ""},
      {"binary keeps ctrl-z", "/B",
       "b\x1a"
       "a\r\n",
       "b\x1a"
       "a\r\n",
       0, ""},
      {"unix line ends", "/U", "b\na\n", "a\nb\n", 0, ""},
      {"a 15-byte line end", "/S1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
       "b\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
       "a",
       "a\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
       "b\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
       0, ""},
      {"NUL records", "/S0", std::string("b\0a\0", 4), std::string("a\0b\0", 4), 0, ""},
      {"CR LF: 65518 accepted", "", line(65518) + "\r\n", line(65518) + "\r\n", 0, ""},
      {"CR LF: 65519 refused", "", line(65519) + "\r\n", "", 2, tooLong},
      {"LF: 65519 accepted", "/U", line(65519) + "\n", line(65519) + "\n", 0, ""},
      {"LF: 65520 refused", "/U", line(65520) + "\n", "", 2, tooLong},
      {"last line 65519 accepted", "", line(65519), line(65519) + "\r\n", 0, ""},
      {"last line 65520 refused", "", line(65520), "", 2, tooLong},
      {"records back to back", "/F4",
       "ddddccccb\x1a"
       "aa",
       "b\x1a"
       "aaccccdddd",
       0, ""},
      {"short last record", "/F4", "ddddccccbb", "", 2, fixed},
      {"line longer than the output buffer", "/U", line(70000, 'a').substr(0, 65000) + "\n",
       line(65000, 'a') + "\n", 0, ""},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    check(c, handleTypePipe);
  }
}

// A bare LF makes Linux text; the bytes before a Ctrl-Z decide alone when
// they hold an LF, and only the first 65521 bytes count.
TEST(LineStreams, TheFrontOfTheTextJudgesIt) {
  const std::string z = "\x1a";
  const std::string front(65519, 'x');
  struct TextCase {
    const char* name;
    std::string text;
    bool binary;
    TextKind kind;
  };
  const TextCase cases[] = {
      {"empty", "", false, TextKind::crLfText},
      {"no LF", "a\rb", false, TextKind::crLfText},
      {"an LF first", "\n", false, TextKind::linuxText},
      {"CR LF alone", "a\r\nb\r\n", false, TextKind::crLfText},
      {"CR LF, then a bare LF", "a\r\nb\n", false, TextKind::linuxText},
      {"CR CR LF", "a\r\r\n", false, TextKind::crLfText},
      {"LF CR", "\n\r", false, TextKind::linuxText},
      {"CR LF before a Ctrl-Z, a bare LF after it", "a\r\n" + z + "b\n", false, TextKind::crLfText},
      {"/B: the bare LF after the Ctrl-Z counts", "a\r\n" + z + "b\n", true, TextKind::linuxText},
      {"no LF before the Ctrl-Z, a bare LF after it", "a" + z + "b\n", false, TextKind::linuxText},
      {"no LF before the Ctrl-Z, CR LF after it", "a" + z + "b\r\n", false, TextKind::crLfText},
      {"the LF behind a CR and a Ctrl-Z is bare", "a\r" + z + "\n", false, TextKind::linuxText},
      {"a CR LF ending at byte 65521", front + "\r\n", false, TextKind::crLfText},
      {"a bare LF at byte 65521", front + "x\n", false, TextKind::linuxText},
      {"a bare LF at byte 65522 does not", front + "xx\n", false, TextKind::crLfText},
      {"a CR LF across the front's end", front + "x\r\n", false, TextKind::crLfText},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeText(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                        static_cast<std::uint32_t>(c.text.size()), c.binary),
              c.kind);
  }
}

// The text is judged as soon as the bytes read decide it: CR LF text whose
// first read ends at a Ctrl-Z is not read further, so a pipe held open
// after it is not waited on, while bytes that do not decide yet are read
// on. The read after the first fails: only a sort that reads on meets it.
TEST(LineStreams, TheTextIsJudgedAsSoonAsTheBytesReadDecideIt) {
  const std::string z = "\x1a";
  struct FrontCase {
    const char* name;
    std::string arguments;
    std::string firstRead;
    std::string rest;
    std::string output;  // empty: the sort reads on
  };
  const FrontCase cases[] = {
      {"CR LF before a Ctrl-Z", "", "b\r\na\r\n" + z, "c\n", "a\r\nb\r\n"},
      {"CR LF and bytes after the Ctrl-Z", "", "b\r\na\r\n" + z + "c", "d\n", "a\r\nb\r\n"},
      {"/S13,10 as always", "/S13,10", "b\r\na" + z, "c\n", "a\r\nb\r\n"},
      {"no LF before the Ctrl-Z", "", "b\ra" + z, "c\r\n", ""},
      {"CR LF, not yet a Ctrl-Z", "", "b\r\na\r\n", z, ""},
      {"a bare LF before the Ctrl-Z: Linux text", "", "b\na\n" + z, "c\n", ""},
      {"/B: the whole front decides", "/B", "b\r\na\r\n" + z, "c\n", ""},
  };
  for (const FrontCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputData = c.firstRead + c.rest;
    os.readChunk = static_cast<std::uint32_t>(c.firstRead.size());
    os.faults = {failing(Service::read, errorAccessDenied, 2)};
    const bool readsOn = c.output.empty();
    EXPECT_EQ(runInProcess(os, c.arguments), readsOn ? 2u : 0u);
    EXPECT_EQ(os.standardOutputData, c.output);
    EXPECT_EQ(os.standardErrorData, readsOn ? messageBytes(Message::inputReadError) : "");
  }
}

TEST(LineStreams, LineEndSearchLooksOnlyInsideItsWindow) {
  struct SearchCase {
    const char* name;
    std::string lineEnd;  // empty: records of `fixedLength`
    std::uint32_t fixedLength;
    std::string bytes;
    std::uint32_t window;
    bool found;
    std::uint32_t length;
  };
  // In "xaaab" the search for "aab" fails at offset 1 after two matching bytes and must try again
  // at offset 2, inside the part already matched. When nothing is found, the length is the number
  // of bytes looked at: "ab\r\n" with a window of 3 gives 3, although the CR is already in sight.
  const SearchCase cases[] = {
      {"CR LF", "\r\n", 0, "ab\r\ncd", 8, true, 2},
      {"a false start", "\r\n", 0, "a\r\rb\r\n", 7, true, 4},
      {"the line end cut by the window", "\r\n", 0, "ab\r\n", 3, false, 3},
      {"an overlapping line end", "aab", 0, "xaaab", 5, true, 2},
      {"a line end at the start", "\n", 0, "\nx", 2, true, 0},
      {"none in the window", "\n", 0, "abc\n", 3, false, 3},
      {"a whole record", "", 3, "abcd", 4, true, 3},
      {"a short record", "", 5, "abcd", 4, false, 4},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineEnd lineEnd;
    // The line end is kept with the index of its last byte, not its length: CR LF gives 1, a
    // single LF gives 0, and no line end, for fixed-length records, gives -1.
    lineEnd.lastIndex = static_cast<std::int32_t>(c.lineEnd.size()) - 1;
    for (std::size_t i = 0; i < c.lineEnd.size(); ++i) {
      lineEnd.bytes[i] = static_cast<std::uint8_t>(c.lineEnd[i]);
    }
    const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const LineEndSearch got = findLineEnd(lineEnd, c.fixedLength, start, c.window);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.length, c.length);
    if (c.found) {
      // The next line starts behind the line end, which the length leaves out: "a\r\rb\r\n" has
      // length 4 and goes on at offset 6. A fixed-length record has no line end to skip. Where
      // nothing is found, the next position is not checked.
      const std::size_t after = c.fixedLength != 0 ? c.length : c.length + c.lineEnd.size();
      EXPECT_EQ(got.next, start + after);
    }
  }
}

// Ten bytes are not whole records of four. For a file the size tells this beforehand, so the run
// must end without a single read.
TEST(LineStreams, FixedLengthFileOfWrongSizeIsRefusedBeforeReading) {
  FakePlatform os;
  os.standardInputData = "0123456789";
  os.standardInputType = handleTypeFile;
  expectEnd(os, "/F4", 2u, Message::fixedLengthMismatch);
  for (Service s : os.calls) EXPECT_NE(s, Service::read);
}

// Standard input whose first bytes were read before the program started (a
// header taken off by the shell): only the records it still holds count.
TEST(LineStreams, FixedLengthCheckCountsWhatTheFileStillHolds) {
  struct Start {
    const char* name;
    std::uint64_t size;
    std::uint64_t offset;
    std::string data;  // what follows the offset
    std::uint32_t code;
    std::string out;
  };
  // What counts is the size minus the offset: 11 - 3 = 8 is two records, 12 - 3 = 9 is refused. An
  // offset past the end must count as nothing left; a plain unsigned 11 - 20 would wrap to a huge
  // number that is no multiple of 4.
  const Start cases[] = {
      {"3-byte header, two records", 11, 3, "bbbbaaaa", 0, "aaaabbbb"},
      {"3-byte header, not whole records", 12, 3, "bbbbaaaab", 2, ""},
      {"offset at the end", 11, 11, "", 0, ""},
      {"offset past the end", 11, 20, "", 0, ""},
  };
  for (const Start& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputType = handleTypeFile;
    os.standardInputSize = c.size;
    os.standardInputOffset = c.offset;
    os.standardInputData = c.data;
    EXPECT_EQ(runInProcess(os, "/F4"), c.code);
    EXPECT_EQ(os.standardOutputData, c.out);
    EXPECT_EQ(os.standardErrorData, c.code == 0 ? "" : messageBytes(Message::fixedLengthMismatch));
  }
}

// Reads that give a few bytes at a time neither end the input nor judge
// the text: it is judged by its whole front, so a bare LF in a later piece
// makes Linux text, and a read that ends right after a Ctrl-Z goes on.
TEST(LineStreams, ShortReadsDoNotEndTheInputNorJudgeTheText) {
  struct ReadCase {
    std::string input;
    std::uint32_t chunk;
    std::string output;
  };
  const ReadCase cases[] = {
      {"delta\r\nalpha\r\ncharlie\r\nbravo\r\n", 3, "alpha\r\nbravo\r\ncharlie\r\ndelta\r\n"},
      {"c\r\nb\r\na\n", 3, "a\nb\r\nc\r\n"},
      {"b\na\x1a"
       "c\nd\n",
       4,
       "a\x1a"
       "c\nb\nd\n"},
      {"b\r\na\r\n\x1a"
       "c\nd\n",
       7, "a\r\nb\r\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    FakePlatform os;
    os.standardInputData = c.input;
    os.readChunk = c.chunk;
    EXPECT_EQ(runInProcess(os, ""), 0u);
    EXPECT_EQ(os.standardOutputData, c.output);
  }
}

// A buffer of many batches behind a small index: each batch is the next
// 4095 lines, as if the rest had been moved down after every batch, but the
// rest stays where it is until a batch reaches the end of the buffer.
TEST(LineStreams, RestOfAFullIndexMovesOnlyWhenTheBufferRunsShort) {
  FakePlatform os;
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) lines.push_back(line(i % 31, static_cast<char>('a' + i % 26)));
  for (const std::string& l : lines) os.standardInputData += l + "\n";
  os.readChunk = 7777;
  Context ctx(os);
  ctx.settings.lineEnd.bytes[0] = '\n';
  ctx.settings.lineEnd.lastIndex = 0;
  applyDerivedSettings(ctx.settings);
  constexpr std::uint32_t slots = 4096;
  constexpr std::uint32_t inputSize = 200000;
  std::vector<std::uint8_t> area(65536 + 8 * slots + inputSize);
  ctx.area.areaBase = area.data();
  ctx.area.indexStart = area.data() + 65536;
  ctx.area.indexCapacity = slots;
  ctx.area.areaEnd = area.data() + area.size();
  InputBuffer& in = ctx.streams.inputBuffer;
  in = InputBuffer{ctx.area.indexStart + 8 * slots, inputSize};
  std::size_t next = 0;
  int batchesAtTheBase = 0;
  for (;;) {
    fillInput(in, ctx.settings, ctx.sink);
    const mirvo::Batch batch =
        splitLines(ctx.streams, ctx.area.lineIndex(), ctx.settings, ctx.sink);
    ASSERT_EQ(batch.lines, std::min<std::size_t>(slots - 1, lines.size() - next));
    const LineRef* index = ctx.area.index();
    if (area.data() + index[1].text == in.base) ++batchesAtTheBase;
    for (std::uint32_t i = 1; i <= batch.lines; ++i, ++next) {
      ASSERT_EQ(
          std::string(reinterpret_cast<const char*>(area.data()) + index[i].text, index[i].length),
          lines[next]);
    }
    if (inputExhausted(in)) break;
    releaseBatch(in);
  }
  EXPECT_EQ(next, lines.size());
  // About 640 KB of input through a 200 KB buffer: the first batch and
  // three or four moves, not one move per batch.
  EXPECT_LE(batchesAtTheBase, 5);
  ctx.area.areaBase = nullptr;
}

TEST(LineStreams, FailuresOfTheStandardHandles) {
  struct FaultCase {
    const char* name;
    FaultRule fault;
    Message message;
  };
  const FaultCase cases[] = {
      {"read fails", failing(Service::read, 5), Message::inputReadError},
      {"write fails", failing(Service::write, 28), Message::writeError},
      {"write is short", shortTransfer(Service::write, standardOutput), Message::writeError},
      {"handle type", failing(Service::queryHType), Message::handleTypeFailed},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputData = "b\r\na\r\n";
    os.faults = {c.fault};
    // Any input is whole records of one byte, so the fixed-length check cannot be what ends these
    // runs.
    expectEnd(os, "/F1 /S13,10", 2u, c.message);
  }
  // A file on standard input: its size and its offset for the fixed-length check.
  for (const Service query : {Service::queryFileInfo, Service::queryFilePtr}) {
    SCOPED_TRACE(serviceName(query));
    FakePlatform os;
    // Four bytes are two whole records for /F2, so the run can fail only through the failed query.
    os.standardInputData = "abcd";
    os.standardInputType = handleTypeFile;
    os.faults = {failing(query)};
    expectEnd(os, "/F2", 2u, Message::fileInfoFailed);
  }
}

TEST(LineStreams, WriteToClosedStandardOutputIsAWriteError) {
  FakePlatform os;
  os.standardInputData = "a\r\n";
  os.standardOutputClosed = true;
  expectEnd(os, "", 2u, Message::writeError);
}

}  // namespace
}  // namespace mirvo::test
