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
};

// The temporary files' paths.
struct TempPaths {
  char* input = nullptr;
  char* output = nullptr;
};

// One block of four maximumPathLength buffers, zero-filled when taken by
// allocatePathBuffers, which gives the first to the settings as the table
// file name (filled by the /O handler) and the others to the rooms that
// fill them; the fatal sink holds the block and gives it back when the
// program ends.
struct PathBuffers {
  char* programDirTableName = nullptr;  // filled by loadTableFile
  TempPaths temp;                       // filled by makeTempNames
};

// `commandLine` is the program name, a NUL, the argument string, a NUL.
void locateArguments(Startup& startup, FatalSink& sink, const char* commandLine);
PathBuffers allocatePathBuffers(const Startup& startup, SortSettings& settings, FatalSink& sink);

}  // namespace mirvo
