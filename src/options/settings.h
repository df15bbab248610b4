// The sort settings: every choice the user can make, in one record.
//
// The record starts with the defaults below, the option handlers change it
// while the command line is read, and `applyDerivedSettings` completes it.
// From then on the other subsystems only read it, apart from `lineEnd`,
// which the front of the input settles after the first fill when no option
// chose it, before any line is cut.
#pragma once

#include <array>
#include <cstdint>

#include "shared/limits.h"

namespace mirvo {

struct KeyField {
  std::uint16_t column = 0;          // counted from 0
  std::uint16_t length = wholeLine;  // bytes compared from `column` on
  bool descending = false;
};

// The line end in force: 0 to 15 bytes. `lastIndex` is the length minus 1,
// -1 when there is no line end (fixed-length records). Bytes beyond the
// length keep whatever they held before.
struct LineEnd {
  std::int32_t lastIndex = 1;
  std::array<std::uint8_t, maxLineEndLength> bytes{13, 10};

  std::uint32_t length() const { return static_cast<std::uint32_t>(lastIndex + 1); }
  const std::uint8_t* data() const { return bytes.data(); }
};

struct SortSettings {
  bool showHelp = false;
  bool showInfo = false;
  bool plainBytes = false;
  bool binaryMode = false;
  bool reverse = false;
  bool useSystemTable = true;
  std::uint32_t country = 0;
  std::uint32_t codePage = 0;
  std::uint32_t averageLineLength = defaultLineLength;
  std::uint32_t fixedLength = 0;
  LineEnd lineEnd;
  // Set by /U, /S and /F. While it is clear, the front of the input may
  // turn the default CR LF into LF, when the text ends its lines so.
  bool lineEndGiven = false;
  std::uint32_t keyFieldCount = 0;
  std::array<KeyField, maxKeyFields> keyFields{};
  // The table file name lives in the first path buffer (see startup.h);
  // this points at it once the buffers exist. Empty means none.
  char* tableFileName = nullptr;
  // The work area size that /M asks for; 0: automatic. The size in use is
  // the work area's (WorkArea::size).
  std::uint32_t workAreaSize = 0;
};

// Completes the settings after the command line: fixed-length records imply
// binary mode, no key field means the whole line, and /R inverts every
// field's direction.
void applyDerivedSettings(SortSettings& settings);

}  // namespace mirvo
