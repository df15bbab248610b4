// Start-up: the program name, the system values, the argument string and
// the block of path buffers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace mirvo {

struct Context;

// The start-up values; the shared record holds them as `startup`.
struct Startup {
  const char* programName = "";     // locateArguments
  SystemValues systemValues;        // locateArguments
  const char* argumentString = "";  // locateArguments
  const char* cursor = "";          // set by locateArguments; moved by the scanner and parsers

  // One block of four maximumPathLength buffers, zero-filled when taken by
  // allocatePathBuffers, which sets these pointers; the fatal sink holds it
  // and gives it back when the program ends.
  char* tableFileName = nullptr;        // filled by the /O handler
  char* programDirTableName = nullptr;  // filled by loadTableFile
  char* tempInputPath = nullptr;        // filled by makeTempNames
  char* tempOutputPath = nullptr;       // filled by makeTempNames
};

// `commandLine` is the program name, a NUL, the argument string, a NUL.
void locateArguments(Context& ctx, const char* commandLine);
void allocatePathBuffers(Context& ctx);

}  // namespace mirvo
