// The program driver: the phases of a sort in their order, the batch and
// merge loops, the exit code of each phase, and the fatal path.
//
// Every failure is fatal: the subsystem that meets it calls `fatalMessage`,
// which writes the message to standard error and ends the process with the
// exit code of the phase in progress, giving memory back on the way.
#pragma once

#include <cstdint>

#include "driver/messages.h"

namespace mirvo {

struct Context;
class Platform;

// Writes a NUL-terminated text to standard error and ends the program.
[[noreturn]] void fatalMessage(Context& ctx, const char* text);
[[noreturn]] void fatalMessage(Context& ctx, Message message);
// Writes a NUL-terminated text to standard error; the result is not looked at.
void writeMessage(Context& ctx, const char* text);
// Gives memory back and ends the process with the exit code in force.
[[noreturn]] void exitProgram(Context& ctx);

// Runs the whole program. `commandLine` is the program name, a NUL, the
// argument string, a NUL. Never returns: every path ends in DosExit.
[[noreturn]] void runProgram(Context& ctx, const char* commandLine);

}  // namespace mirvo
