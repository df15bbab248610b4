// Fuzz target: finding line ends and cutting standard input into lines.
//
// The fuzz bytes choose a line end of 0 to 15 bytes (0: fixed-length
// records; CR LF either as /S13,10 or as no option at all, when the text
// chooses between Linux text and CR LF text), binary mode, whether standard
// input is a file or a pipe, how many bytes one read gives, and up to two
// long stretches of one byte (so that the 65520-byte window and the input
// buffer's size are reachable from short inputs); the rest is the input.
//
// The whole program sorts that input by a key that begins beyond every line
// (/+65535,1), so that all keys are equal and the output is the input's
// lines in input order, each followed by the line end: the output shows
// exactly how the input was cut, across reads, batches, runs and merges.
// It is compared with `cutLines`. `findLineEnd` is also checked directly.
#include <string>

#include "fuzz_support.h"
#include "streams/line_stream.h"
#include "support/fake_platform.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

void checkFindLineEnd(const LineLayout& layout, const std::string& input, std::uint32_t window) {
  if (input.empty() || window == 0) return;
  LineEnd lineEnd;
  lineEnd.lastIndex = static_cast<std::int32_t>(layout.lineEnd.size()) - 1;
  for (std::size_t i = 0; i < layout.lineEnd.size(); ++i) {
    lineEnd.bytes[i] = static_cast<std::uint8_t>(layout.lineEnd[i]);
  }
  const std::uint32_t w = std::min<std::uint32_t>(window, static_cast<std::uint32_t>(input.size()));
  // The window alone, in a block of its size: the search must not look
  // beyond it.
  const std::string bytes = input.substr(0, w);
  const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const LineEndSearch got = findLineEnd(lineEnd, layout.recordLength, start, w);
  std::size_t length = w;
  std::size_t next = 0;
  bool found;
  if (layout.recordLength != 0) {
    found = w >= layout.recordLength;
    if (found) length = next = layout.recordLength;
  } else {
    const std::size_t at = std::string_view(bytes).find(layout.lineEnd);
    found = at != std::string_view::npos;
    if (found) {
      length = at;
      next = at + layout.lineEnd.size();
    }
  }
  require(got.found == found && got.length == length && (!found || got.next == start + next),
          "findLineEnd over " + visible(bytes) + " with line end " + visible(layout.lineEnd));
}

int fuzzLineSplitter(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  // Bits 0-3: the line end's length; 4: /B; 5-6: stretches (3: two, 2:
  // one); 7: a file.
  const std::uint8_t mode = reader.byte();
  LineLayout layout;
  std::string arguments;
  const std::uint32_t lineEndLength = mode % 16;
  if (lineEndLength == 0) {
    const std::uint8_t r = reader.byte();
    layout.recordLength = r < 250 ? 1 + r % 40 : 65519 - (r - 250);
    arguments = "/F" + std::to_string(layout.recordLength);
  } else {
    arguments = "/S";
    for (std::uint32_t i = 0; i < lineEndLength; ++i) {
      const std::uint8_t b = reader.byte();
      layout.lineEnd.push_back(static_cast<char>(b));
      arguments += (i == 0 ? "" : ",") + std::to_string(b);
    }
  }
  const bool textChooses = layout.lineEnd == "\r\n" && (reader.byte() & 1) != 0;
  if (textChooses) arguments.clear();
  const bool binary = (mode & 0x10) != 0 || layout.recordLength != 0;
  if ((mode & 0x10) != 0) arguments += " /B";
  arguments += " /A /+65535,1";
  const std::uint8_t chunk = reader.byte();
  const std::uint8_t window = reader.byte();

  // Long stretches of one byte, put into the input at chosen places.
  struct Stretch {
    std::size_t at;
    std::size_t length;
    char fill;
  };
  std::vector<Stretch> stretches;
  const int stretchCount = (mode >> 5 & 3) == 3 ? 2 : (mode >> 5 & 3) == 2 ? 1 : 0;
  for (int i = stretchCount; i > 0; --i) {
    const std::uint16_t at = reader.word();
    const std::uint8_t length = reader.byte();
    const char fill = static_cast<char>(reader.byte());
    // Around the search window, or around the minimum input buffer.
    const std::size_t n = length < 128 ? 65504 + length % 48 : 131072 - 24 + length % 48;
    stretches.push_back({at, n, fill});
  }
  std::string input = reader.rest();
  for (const Stretch& s : stretches) {
    input.insert(std::min<std::size_t>(s.at, input.size()), s.length, s.fill);
  }

  checkFindLineEnd(layout, input, window == 0 ? lineWindow : window);

  // With no option the text chooses: Linux text when its first 65521
  // bytes hold an LF that no CR precedes, looking only before the first
  // Ctrl-Z when an LF stands there. Linux text ends its lines in LF and
  // gives Ctrl-Z no meaning; elsewhere, outside binary mode, the first
  // Ctrl-Z ends the input.
  bool ctrlZEnds = !binary;
  if (textChooses) {
    const std::string_view front = std::string_view(input).substr(0, lineWindow + 1);
    std::string_view deciding = front;
    const std::size_t z = binary ? std::string_view::npos : front.find('\x1a');
    if (z != std::string_view::npos && front.substr(0, z).find('\n') != std::string_view::npos) {
      deciding = front.substr(0, z);
    }
    bool bareLf = false;
    for (std::size_t i = 0; i < deciding.size() && !bareLf; ++i) {
      bareLf = deciding[i] == '\n' && (i == 0 || deciding[i - 1] != '\r');
    }
    if (bareLf) {
      layout.lineEnd = "\n";
      ctrlZEnds = false;
    }
  }
  std::string_view read = input;
  if (ctrlZEnds) read = read.substr(0, read.find('\x1a'));
  const CutLines cut = cutLines(read, layout);
  // Three batches of the smallest index make runs and two merge passes;
  // more lines only add passes, which the merge target covers, at a high
  // cost per run.
  if (cut.lines.size() > 3 * 4095) return 0;

  FakePlatform os;
  os.standardInputData = input;
  os.standardInputType = (mode & 0x80) != 0 ? handleTypeFile : handleTypePipe;
  // A pipe in the smallest work area, as a small file gets it: batches and
  // runs, not one large batch.
  if (os.standardInputType == handleTypePipe) arguments += " /M224k";
  // Reads cut anywhere; a long input in pieces of its size, not of bytes.
  os.readChunk =
      chunk == 0 ? 0xFFFFFFFFu : chunk * static_cast<std::uint32_t>(1 + input.size() / 2048);
  const std::uint32_t code = runInProcess(os, arguments);
  require(os.memoryInUse == 0, "memory left in use");

  const std::string context = " (arguments " + arguments + ", " + std::to_string(input.size()) +
                              " input bytes, read chunk " + std::to_string(os.readChunk) + ")";
  std::optional<Message> expected;
  if (cut.end == CutLines::End::tooLong) expected = Message::lineTooLong;
  if (cut.end == CutLines::End::partialLast && layout.recordLength != 0) {
    expected = Message::fixedLengthMismatch;
  }
  if (expected) {
    require(code == 2 && os.standardErrorData == messageBytes(*expected) &&
                os.standardOutputData.empty(),
            "expected " + visible(messageBytes(*expected)) + ", got exit " + std::to_string(code) +
                " " + visible(os.standardErrorData) + context);
    return 0;
  }
  const std::string output = joinLines(cut.lines, layout.lineEnd);
  // A last line without line end that no longer fits the window once its
  // line end is appended can only be written by a single batch; through
  // runs the merge may refuse it.
  if (code == 2 && cut.end == CutLines::End::partialLast &&
      cut.lines.back().size() + layout.lineEnd.size() > lineWindow &&
      os.standardErrorData == messageBytes(Message::tempInvalid)) {
    return 0;
  }
  require(code == 0 && os.standardErrorData.empty(),
          "exit " + std::to_string(code) + " " + visible(os.standardErrorData) + context);
  require(os.standardOutputData == output,
          firstDifference(os.standardOutputData, output) + context);
  require(os.files.empty(), "a temporary file was left behind");
  return 0;
}

}  // namespace
}  // namespace mirvo::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirvo::test::fuzzLineSplitter(data, size);
}
