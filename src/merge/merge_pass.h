// Merge passes over the runs of the temporary input file.
//
// A pass takes the runs front to back in groups of up to `fanIn` (at most
// 32) and merges each group through the one line order, either into a new
// run of a new temporary output file or, in the last pass, to standard
// output. The memory of a pass is the work area behind the output buffer:
// one head slot and one run buffer per run of a group. Nothing is allocated.
#pragma once

#include <cstdint>

namespace mirvo {

struct Context;

inline constexpr std::uint32_t maxFanIn = 32;
inline constexpr std::uint32_t leastRunBuffer = 0x10000;

// Turns the file just written into the pass's input and settles `fanIn`,
// `runsLeft` and whether the pass writes runs or standard output.
void startMergePass(Context& ctx);
void setUpRunBuffers(Context& ctx);
// Merges the next group of the pass.
void mergeGroup(Context& ctx);
// Reads the headers of the group's runs and each run's first line.
void startGroup(Context& ctx);

}  // namespace mirvo
