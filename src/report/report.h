// The usage screen and the information report, both on standard error.
#pragma once

#include <cstdint>

#include "memory/work_area.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"

namespace mirvo {

// The usage screen, for /?.
void showUsage(FatalSink& sink);
// For /D: the memory report, before the first batch.
void reportMemory(const WorkArea& area, const SystemValues& system, FatalSink& sink);
// For /D: the number of lines read, at the end of a successful run.
void reportLinesRead(std::uint64_t linesRead, FatalSink& sink);

}  // namespace mirvo
