// Start-up: the program name, the system values, the argument string and
// the block of path buffers.
#pragma once

#include <cstdint>

#include "options/settings.h"
#include "platform/fatal_sink.h"
#include "platform/platform.h"

namespace mirvo {

// The start-up values; the shared record holds them as `startup`.
struct Startup {
  const char* programName = "";     // locateArguments
  SystemValues systemValues;        // locateArguments
  const char* argumentString = "";  // locateArguments
  const char* cursor = "";          // set by locateArguments; moved by the scanner and parsers

  // One block of four maximumPathLength buffers, zero-filled when taken by
  // allocatePathBuffers, which sets these pointers and the settings' table
  // file name (the first buffer, filled by the /O handler); the fatal sink
  // holds the block and gives it back when the program ends.
  char* programDirTableName = nullptr;  // filled by loadTableFile
  char* tempInputPath = nullptr;        // filled by makeTempNames
  char* tempOutputPath = nullptr;       // filled by makeTempNames
};

// `commandLine` is the program name, a NUL, the argument string, a NUL.
void locateArguments(Startup& startup, FatalSink& sink, const char* commandLine);
void allocatePathBuffers(Startup& startup, SortSettings& settings, FatalSink& sink);

}  // namespace mirvo
