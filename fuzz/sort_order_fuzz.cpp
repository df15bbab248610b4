// Fuzz target: the whole sort against a model of the output order.
//
// The fuzz bytes choose up to four key fields (column, length, direction),
// /R, the collation (plain bytes, or a system table that folds case, over
// bytes or over UTF-8 characters), the
// line layout, whether the last line has its line end, the work-area size,
// and the shape of the input: how many lines (often more than one batch
// holds, so that the sort goes through runs and merge passes), drawn from a
// small pool of lines built from the remaining bytes, so that equal keys
// and equal lines are common.
//
// The model is a std::stable_sort by the key fields as typed (for UTF-8:
// by the primary weights of each field, cut into characters from its first
// byte, with the contractions, also across combining marks, the expansions
// and ignored characters of the model's weights), and
// under /R the exact reverse of that order. The program's output must be the
// model's lines, each followed by the line end.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/fake_platform.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

const LayoutOption sortLayouts[] = {
    {"/U", {"\n", 0}},
    {"", {"\r\n", 0}},
    {"/F1", {"", 1}},
    {"/F5", {"", 5}},
};

// The smallest work area (as the one a pipe had), so that many lines go
// through runs, and two larger ones.
const char* const sortAreas[] = {"/M224k", "/M400k", "/M3m /L65519"};

// Contractions (aa, ch, dz, dzs, a with a combining diaeresis), their
// parts, an expansion (\u00DF), characters that add nothing, cut
// sequences, and the marks that a contraction reaches across (dot below,
// acute, Thai vowel sign U).
const char* const utf8Pieces[] = {
    "a",    "A",   "aa",       "ch",       "c",        "h",        "dz",
    "s",    "dzs", "\xC3\x9F", "\xC3\xA4", "\xCC\x88", "\xC2\xAD", "\xC3",
    "\x80", "z",   "\xC3\xA9", "E",        "\xCC\xA3", "\xCC\x81", "\xE0\xB8\xB8"};

int fuzzSortOrder(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  std::string arguments = "/B";  // Ctrl-Z is not what this target is about
  std::vector<KeyFieldModel> fields;
  for (std::uint32_t n = reader.below(5); n > 0; --n) {
    const std::uint8_t b = reader.byte();
    KeyFieldModel f;
    f.column = b % 8;
    f.descending = (b & 0x80) != 0;
    arguments += std::string(f.descending ? " /-" : " /+") + std::to_string(f.column + 1);
    const std::uint8_t length = reader.byte() % 10;
    if (length != 0) {
      f.length = length;
      arguments += "," + std::to_string(length);
    }
    fields.push_back(f);
  }
  const std::uint8_t flags = reader.byte();
  const bool reverse = (flags & 1) != 0;
  const bool plain = (flags & 2) != 0;
  const bool lastLineEnded = (flags & 4) == 0;
  const bool throughRuns = (flags & 8) != 0;
  const bool utf8 = !plain && (flags & 16) != 0;
  if (reverse) arguments += " /R";
  if (plain) arguments += " /A";
  const LayoutOption& layout = sortLayouts[reader.below(std::size(sortLayouts))];
  arguments +=
      std::string(" ") + layout.option + " " + sortAreas[reader.below(std::size(sortAreas))];
  const std::uint16_t count = reader.word();
  const std::size_t lineCount = throughRuns ? 4096 + count % 8000 : count % 600;
  const std::size_t poolSize = 1 + reader.below(48);
  const std::size_t longest = reader.below(16);

  // The pool: lines over the alphabet of the remaining bytes.
  std::string alphabet = reader.rest();
  if (alphabet.empty()) alphabet = "ab";
  std::seed_seq seed(alphabet.begin(), alphabet.end());
  std::mt19937 random(seed);
  const LineLayout& lines = layout.lines;
  std::vector<std::string> pool;
  for (std::size_t i = 0; i < poolSize; ++i) {
    const std::size_t length =
        lines.recordLength != 0 ? lines.recordLength : random() % (longest + 1);
    std::string line;
    for (std::size_t k = 0; k < length; ++k) {
      // UTF-8 lines also take pieces that the model's rules are about.
      if (utf8 && random() % 2 == 0) {
        line += utf8Pieces[random() % std::size(utf8Pieces)];
      } else {
        line.push_back(alphabet[random() % alphabet.size()]);
      }
    }
    if (lines.recordLength != 0) line.resize(lines.recordLength);
    // A line cannot hold its own line end.
    for (std::size_t at;
         !lines.lineEnd.empty() && (at = line.find(lines.lineEnd)) != std::string::npos;) {
      line[at] = 'q';
    }
    // Where the text chooses the line end, an LF would make it Linux text,
    // which the line splitter's target covers.
    if (*layout.option == '\0') std::replace(line.begin(), line.end(), '\n', 'q');
    pool.push_back(line);
  }
  std::string input;
  for (std::size_t i = 0; i < lineCount; ++i) input += pool[random() % pool.size()] + lines.lineEnd;
  if (!lastLineEnded && !input.empty()) input.resize(input.size() - lines.lineEnd.size());

  FakePlatform os;
  os.standardInputData = input;
  os.readChunk = 1 + random() % 70000;
  const std::array<std::uint8_t, 256> folded = caseFoldWeights();
  os.collate = [&folded](std::uint32_t, std::uint32_t, std::array<std::uint8_t, 256>& table) {
    table = folded;
    return noError;
  };
  if (utf8) {
    os.characterCollate = [](std::uint32_t, std::uint32_t, CharacterCollation& collation) {
      collation = utf8ModelCollation();
      return noError;
    };
  }
  const std::uint32_t code = runInProcess(os, arguments);
  const std::string context = " (arguments " + arguments + (utf8 ? ", UTF-8" : "") + ", " +
                              std::to_string(lineCount) + " lines, " +
                              std::to_string(input.size()) + " bytes)";
  require(code == 0 && os.standardErrorData.empty(),
          "exit " + std::to_string(code) + " " + visible(os.standardErrorData) + context);
  require(os.memoryInUse == 0 && os.files.empty(), "memory or temporary files left" + context);

  // The input as lines: how they are cut is the line-splitter target's
  // business; here the records and line ends are plain.
  const std::vector<std::string> inputLines = cutLines(input, lines).lines;
  std::vector<std::size_t> order(inputLines.size());
  std::iota(order.begin(), order.end(), 0);
  const KeyOrder keyOrder(fields, plain ? std::nullopt : std::optional(folded), utf8);
  std::vector<KeyOrder::Key> keys;
  for (const std::string& line : inputLines) keys.push_back(keyOrder.keyOf(line));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return keyOrder.compare(keys[a], keys[b]) < 0;
  });
  if (reverse) std::reverse(order.begin(), order.end());
  std::string expected;
  for (std::size_t i : order) expected += inputLines[i] + lines.lineEnd;
  require(os.standardOutputData == expected,
          firstDifference(os.standardOutputData, expected) + context);
  return 0;
}

}  // namespace
}  // namespace mirvo::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirvo::test::fuzzSortOrder(data, size);
}
