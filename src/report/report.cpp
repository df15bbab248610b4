// The usage screen and the information report.
#include "report/report.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/fatal_sink.h"
#include "report/usage_text.h"
#include "shared/decimal.h"

namespace mirvo {

namespace {

constexpr std::size_t numberColumn = 44;  // the last digit stands here
constexpr std::size_t unitColumn = 46;

// Code page 437: \x94 ö, \xE1 ß.
constexpr std::array<const char*, 5> memoryLabels = {
    "Vorhandener Systemspeicher:",
    "Insgesamt verwendeter Speicher:",
    "Gr\x94\xE1"
    "e des Ausgabepuffers:",
    "Gr\x94\xE1"
    "e des Index-Arrays:",
    "Gr\x94\xE1"
    "e des Eingabepuffers:",
};
constexpr std::array<const char*, 5> memoryUnits = {"Byte", "Byte", "Byte", "Zeilen", "Byte"};

// One report line: the label from column 1, the value's last digit in
// column 44, the unit from column 46 (none when `unit` is empty), CR LF.
char* placeLine(char* at, const char* label, std::uint64_t value, const char* unit) {
  const std::size_t width = *unit != 0 ? unitColumn - 1 + std::strlen(unit) : numberColumn;
  std::memset(at, ' ', width);
  std::copy_n(label, std::strlen(label), at);
  placeDecimal(value, at + numberColumn - 1);
  if (*unit != 0) std::copy_n(unit, std::strlen(unit), at + unitColumn - 1);
  at[width] = '\r';
  at[width + 1] = '\n';
  return at + width + 2;
}

}  // namespace

// The usage screen is the output the user asked for, so a write that fails
// is a write error like any other, with exit code 2.
void showUsage(FatalSink& sink) {
  std::uint32_t written = 0;
  constexpr auto length = static_cast<std::uint32_t>(usageTextLength);
  const ApiRet rc = sink.os.writeConsoleText(standardError, usageText(), length, &written);
  if (rc != noError || written < length) {
    sink.exitCode = 2;
    fatalMessage(sink, Message::writeError, Culprit{About::errorOutput, {}, {}, rc});
  }
}

void reportMemory(const WorkArea& a, const SystemValues& system, FatalSink& sink) {
  const std::array<std::uint64_t, 5> values = {
      system.totalPhysicalMemory(),
      std::uint64_t{a.indexCapacity} * bytesPerSlot + a.outputSize + a.inputSize,
      a.outputSize,
      a.indexCapacity,
      a.inputSize,
  };
  std::array<char, 264> text{};
  char* at = text.data();
  *at++ = '\r';
  *at++ = '\n';
  for (std::size_t i = 0; i < values.size(); ++i) {
    at = placeLine(at, memoryLabels[i], values[i], memoryUnits[i]);
  }
  *at = 0;
  writeMessage(sink, text.data());
}

void reportLinesRead(std::uint64_t linesRead, FatalSink& sink) {
  std::array<char, 52> text{};
  text[0] = '\r';
  text[1] = '\n';
  char* end = placeLine(text.data() + 2, "Gelesene Zeilen:", linesRead, "");
  *end = 0;
  writeMessage(sink, text.data());
}

}  // namespace mirvo
