// Start-up: the program name, the system values, the argument string and
// the block of path buffers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace mirvo {

struct Context;

struct Startup {
  const char* programName = "";
  SystemValues systemValues;
  const char* argumentString = "";
  const char* cursor = "";  // shared by the scanner and the argument parsers

  // One block of four maximumPathLength buffers, zero-filled when taken.
  char* pathBlock = nullptr;
  std::uint32_t pathBlockSize = 0;
  char* tableFileName = nullptr;
  char* programDirTableName = nullptr;
  char* tempInputPath = nullptr;
  char* tempOutputPath = nullptr;
};

// `commandLine` is the program name, a NUL, the argument string, a NUL.
void locateArguments(Context& ctx, const char* commandLine);
void allocatePathBuffers(Context& ctx);

}  // namespace mirvo
