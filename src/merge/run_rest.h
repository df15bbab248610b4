// A run's last line, found from the run's end.
//
// Input that was in order, or in reverse order, makes runs that follow one
// another: in a merge group every line of one run comes before the heads of
// all the others. Once a run's last line comes before the best head of the
// others, so does everything between, and the merge moves the rest of the
// run as it stands, without cutting it into lines. The last line is read
// from the end of the run, which needs a line end that a backward search
// finds where the forward cut does: fixed-length records, or a line end
// that cannot overlap itself (in LF LF a backward search finds other line
// ends than the cut).
#pragma once

#include <cstdint>
#include <optional>

#include "options/settings.h"

namespace mirvo {

// Whether a run's last line can be found from its end under `lineEnd`, or
// under records of `fixedLength` bytes when it is not 0.
bool lastLineFoundFromEnd(const LineEnd& lineEnd, std::uint32_t fixedLength);

// A line's place in a stretch of bytes: its first byte and its length
// without the line end.
struct LineAt {
  std::uint32_t start;
  std::uint32_t length;
};

// The last line of the `size` bytes at `tail`, the last bytes of a run
// whose lines the cut would find (lastLineFoundFromEnd). Nothing when they
// do not end with a line end or a whole record, or hold no line end before
// the last one, so that the line may begin before them.
std::optional<LineAt> lastLineOf(const LineEnd& lineEnd, std::uint32_t fixedLength,
                                 const std::uint8_t* tail, std::uint32_t size);

}  // namespace mirvo
