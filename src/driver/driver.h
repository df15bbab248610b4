// The program driver: the phases of a sort in their order, the batch and
// merge loops, and the exit code of each phase (the fatal path itself is
// platform/fatal_sink.h).
#pragma once

namespace mirvo {

struct Context;

// Runs the whole program. `commandLine` is the program name, a NUL, the
// argument string, a NUL. Never returns: every path ends in DosExit.
[[noreturn]] void runProgram(Context& ctx, const char* commandLine);

}  // namespace mirvo
