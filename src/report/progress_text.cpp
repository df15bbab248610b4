// The words of the status line.
#include "report/progress_text.h"

#include <algorithm>

#include "shared/cut_text.h"
#include "shared/decimal.h"
#include "shared/messages.h"

namespace mirvo {

namespace {

// In whole percent, never 100 before the phase is over.
void putShare(CutText& line, std::uint64_t done, std::uint64_t total) {
  line.put(DecimalText(std::min<std::uint64_t>(done * 100 / total, 99)).view());
  line.put(" %");
}

}  // namespace

std::size_t progressText(const ProgressPoint& point, std::uint64_t bytesRead,
                         std::uint64_t inputSize, std::span<char> text) {
  CutText line(text);
  if (point.pass == 0) {
    line.put(progressTexts.reading);
    line.put(DecimalText(bytesRead >> 20).view());
    line.put(progressTexts.megabytesRead);
    if (inputSize != 0) {
      line.put(" (");
      putShare(line, bytesRead, inputSize);
      line.put(")");
    }
  } else {
    line.put(progressTexts.merging);
    line.put(DecimalText(point.pass).view());
    line.put(progressTexts.of);
    line.put(DecimalText(std::max(point.pass, point.passes)).view());
    // A pass reads runs that hold what standard input gave, line for line.
    if (bytesRead != 0) {
      line.put(", ");
      putShare(line, point.passBytes, bytesRead);
    }
  }
  return line.length();
}

}  // namespace mirvo
