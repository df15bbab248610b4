// Fuzz target: the command-line scanner with its option handlers.
//
// The fuzz bytes are a path-length choice, then the argument string up to
// the first NUL, then standard input. The argument string is read twice:
// once by the start-up steps and the scanner alone, whose result must be
// either exactly one command-line message with exit code 1 or settings that
// keep their invariants; and once by the whole program, which must reach
// the same verdict on the command line and end cleanly after it. The whole
// run also shows the work area that /M, /L and /F lead to, which is checked
// against the sizing rules.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "driver/context.h"
#include "fuzz_support.h"
#include "options/command_line.h"
#include "options/startup.h"
#include "platform/fatal_sink.h"
#include "report/usage_text.h"
#include "support/fake_platform.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// Large /M sizes fall back to the fixed layouts instead of taking memory.
constexpr std::uint64_t memoryLimit = 8u << 20;
constexpr std::uint32_t minimumLayout = 229376;

bool isCommandLineMessage(const std::string& text) {
  for (Message m : {Message::extraCharacters, Message::unknownOption, Message::missingParameter,
                    Message::parameterOutOfRange, Message::invalidNumber}) {
    if (text == messageBytes(m)) return true;
  }
  return false;
}

void prepare(FakePlatform& os, std::uint32_t pathLength, const std::string& input) {
  os.systemValues.values[1] = pathLength;
  os.standardInputData = input;
  os.memoryLimit = memoryLimit;
  os.files["tab"] = std::string(256, 'w');
}

void checkSettings(const Context& ctx, std::uint32_t pathLength) {
  const SortSettings& s = ctx.settings;
  require(s.keyFieldCount <= maxKeyFields, "more than 64 key fields");
  for (std::uint32_t i = 0; i < s.keyFieldCount; ++i) {
    const KeyField& f = s.keyFields[i];
    // The direction is one of two by its type.
    static_assert(std::is_same_v<decltype(f.descending), bool>);
    require(f.length >= 1 && f.column <= 65534, "key field out of range");
  }
  require(s.lineEnd.lastIndex >= -1 && s.lineEnd.lastIndex < 15, "line end out of range");
  require((s.fixedLength != 0) == (s.lineEnd.lastIndex == -1),
          "records and a line end at the same time");
  require(s.fixedLength < 65520, "record length out of range");
  require(s.averageLineLength >= 1 && s.averageLineLength < 65520, "average length out of range");
  const std::size_t nameLength = strnlen(s.tableFileName, pathLength);
  require(nameLength < pathLength, "table file name fills its buffer");
  require(!(s.useSystemTable != 0 && nameLength != 0), "system table and a table file");
  require(!(s.plainBytes != 0 && (s.useSystemTable != 0 || nameLength != 0)),
          "plain bytes together with a table");
  // Each flag is 0 or 1 by its type.
  static_assert(
      std::is_same_v<decltype(s.showHelp), bool> && std::is_same_v<decltype(s.showInfo), bool> &&
      std::is_same_v<decltype(s.plainBytes), bool> &&
      std::is_same_v<decltype(s.binaryMode), bool> && std::is_same_v<decltype(s.reverse), bool> &&
      std::is_same_v<decltype(s.useSystemTable), bool>);
}

// What the scanner alone made of the command line.
struct Verdict {
  std::string message;  // empty when the command line was read without error
  bool help = false;
  bool info = false;
  std::uint32_t workAreaSize = 0;  // as /M asked, 0 for automatic
  std::uint32_t lineLength = 0;    // the record length, else the average line length
  bool fixed = false;              // records of a fixed length
};

struct Layout {
  std::uint32_t size;
  std::uint32_t slots;
};

// The automatic size for standard input from a pipe: room for the lines a
// file of 64 MiB is estimated to hold (a quarter more unless the records
// are fixed), within 4096 to 65280 slots and the 131072-byte least input
// buffer, capped at a quarter of the double's 64 MiB of memory, in whole
// pages, and never below the minimum layout.
std::uint64_t pipeSize(const Verdict& v) {
  std::uint64_t lines = (std::uint64_t{64} << 20) / v.lineLength + 1;
  if (!v.fixed) lines += lines / 4;
  const std::uint64_t slots = std::clamp<std::uint64_t>(lines, 4096, 65280);
  const std::uint64_t input =
      std::max<std::uint64_t>(std::min<std::uint64_t>(lines, 65280) * v.lineLength, 131072);
  const std::uint64_t size = std::min<std::uint64_t>(input + 8 * slots + 65536, 16u << 20);
  return std::max<std::uint64_t>((size + 4095) / 4096 * 4096, minimumLayout);
}

// The work area for standard input from a pipe: the minimum layout when /M
// asks for no more or the memory is not there; else, for the size /M asks
// or the automatic one, as many slots as the size gives at `lineLength`
// bytes and 8 bytes a slot, within 4096 to 65280, but never leaving the
// input buffer less than 131072 bytes.
Layout expectedLayout(const Verdict& v, std::uint64_t memoryInUseBefore) {
  const std::uint64_t asked = v.workAreaSize == 0 ? pipeSize(v) : v.workAreaSize;
  if (asked <= minimumLayout || memoryInUseBefore + asked > memoryLimit) {
    return {minimumLayout, 4096};
  }
  const std::uint64_t share = asked - 65536;
  std::uint64_t slots = std::clamp<std::uint64_t>(share / (v.lineLength + 8), 4096, 65280);
  if (share - 8 * slots < 131072) slots = (share - 131072) / 8;
  return {static_cast<std::uint32_t>(asked), static_cast<std::uint32_t>(slots)};
}

// The memory report and the line count of /D, on standard error.
constexpr std::size_t memoryReportSize = 259;
constexpr std::size_t lineCountSize = 48;

Verdict scanOnly(std::uint32_t pathLength, const std::string& commandLine) {
  FakePlatform os;
  prepare(os, pathLength, "");
  Context ctx(os);
  try {
    locateArguments(ctx.startup, ctx.sink, commandLine.c_str());
    allocatePathBuffers(ctx.startup, ctx.settings, ctx.sink);
    ctx.sink.exitCode = 1;
    parseCommandLine(ctx.startup, ctx.settings, ctx.sink);
  } catch (const ProcessExit& end) {
    require(end.code == 1, "a command-line error ended with exit " + std::to_string(end.code));
    require(isCommandLineMessage(os.standardErrorData),
            "not a command-line message: " + visible(os.standardErrorData));
    require(os.memoryInUse == 0, "memory left in use after a command-line error");
    return Verdict{os.standardErrorData};
  }
  checkSettings(ctx, pathLength);
  const Verdict verdict{
      "",
      ctx.settings.showHelp,
      ctx.settings.showInfo,
      ctx.settings.workAreaSize,
      ctx.settings.fixedLength != 0 ? ctx.settings.fixedLength : ctx.settings.averageLineLength,
      ctx.settings.fixedLength != 0};
  applyDerivedSettings(ctx.settings);
  require(ctx.settings.keyFieldCount >= 1, "no key field after the derived settings");
  require(ctx.settings.fixedLength == 0 || ctx.settings.binaryMode, "records without binary mode");
  try {
    exitProgram(ctx.sink);
  } catch (const ProcessExit&) {
  }
  require(os.memoryInUse == 0, "memory left in use");
  return verdict;
}

// Standard error after a failure past the command line: the message, after
// the memory report when /D asked for it and the failure came after it.
bool oneMessageAfterReport(const std::string& err, bool info, Message message) {
  const std::string text = messageBytes(message);
  if (err == text) return true;
  return info && err.size() == memoryReportSize + text.size() && err.starts_with("\r\n") &&
         err.ends_with(text);
}

int fuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  // Short path limits make the name and temporary-path limits reachable.
  const std::uint8_t choice = reader.byte();
  const std::uint32_t pathLength = choice < 128 ? 14 + choice % 64 : 260;
  const std::string rest = reader.rest();
  const std::size_t nul = rest.find('\0');
  const std::string arguments = rest.substr(0, nul);
  const std::string input = nul == std::string::npos ? "" : rest.substr(nul + 1);

  std::string commandLine = "/opt/mirvo/bin/mirvo";
  commandLine.push_back('\0');
  commandLine += arguments;
  commandLine.push_back('\0');
  const Verdict verdict = scanOnly(pathLength, commandLine);

  FakePlatform os;
  prepare(os, pathLength, input);
  std::unique_ptr<Context> ctx;
  const std::uint32_t code = runInProcess(os, arguments, &ctx);
  require(os.memoryInUse == 0, "memory left in use after the whole run");
  // Linux's two long options are answered before the scanner runs.
  if (arguments == "--help" || arguments == "--version") {
    require(code == 0, "--help or --version failed");
    return 0;
  }
  if (!verdict.message.empty()) {
    require(code == 1 && os.standardErrorData == verdict.message && os.standardOutputData.empty(),
            "the whole program judged the command line differently: exit " + std::to_string(code) +
                ", " + visible(os.standardErrorData));
  } else if (verdict.help) {
    require(code == 0 && os.standardErrorData == usageText() && os.standardOutputData.empty(),
            "/? did not show the usage screen alone");
  } else if (code == 0) {
    require(os.standardErrorData.size() == (verdict.info ? memoryReportSize + lineCountSize : 0),
            "unexpected text on standard error: " + visible(os.standardErrorData));
    require(
        std::none_of(os.files.begin(), os.files.end(),
                     [](const auto& file) { return file.first.find(".TMP") != std::string::npos; }),
        "a temporary file was left behind");
  } else {
    // With the double nothing else can fail: a table file other than
    // "tab" is missing, or records do not fill the input.
    require(code == 2 && (oneMessageAfterReport(os.standardErrorData, verdict.info,
                                                Message::cannotOpenTable) ||
                          oneMessageAfterReport(os.standardErrorData, verdict.info,
                                                Message::fixedLengthMismatch)),
            "a failure after the command line: exit " + std::to_string(code) + ", " +
                visible(os.standardErrorData));
  }
  if (verdict.message.empty() && !verdict.help && ctx->area.indexCapacity != 0) {
    const Layout expected = expectedLayout(verdict, 4ull * pathLength);
    const WorkArea& area = ctx->area;
    require(ctx->area.size == expected.size && area.indexCapacity == expected.slots &&
                area.outputSize == 65536 &&
                ctx->streams.inputBuffer.size == expected.size - 65536 - 8 * expected.slots,
            "work area of " + std::to_string(ctx->area.size) + " bytes, " +
                std::to_string(area.indexCapacity) + " slots, input buffer " +
                std::to_string(ctx->streams.inputBuffer.size) + "; expected " +
                std::to_string(expected.size) + " bytes, " + std::to_string(expected.slots) +
                " slots");
  }
  return 0;
}

}  // namespace
}  // namespace mirvo::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirvo::test::fuzzCommandLine(data, size);
}
