// Start-up: the program name, the system values and the path buffers.
#include "options/startup.h"

#include <cstring>

#include "platform/fatal_sink.h"

namespace mirvo {

void locateArguments(Startup& s, FatalSink& sink, const char* commandLine) {
  s.programName = commandLine;
  if (sink.os.DosQuerySysInfo(s.systemValues) != noError)
    fatalMessage(sink, Message::sysInfoFailed);
  const std::size_t limit = s.systemValues.maximumPathLength();
  const void* end = std::memchr(commandLine, 0, limit);
  // A name without its NUL within the limit cannot come from the system; the
  // arguments then start after the name's real end.
  s.argumentString = end != nullptr ? static_cast<const char*>(end) + 1
                                    : commandLine + std::strlen(commandLine) + 1;
}

PathBuffers allocatePathBuffers(const Startup& s, SortSettings& settings, FatalSink& sink) {
  const std::uint32_t pathLength = s.systemValues.maximumPathLength();
  const std::uint64_t blockSize = 4ull * pathLength;
  void* block = nullptr;
  const ApiRet rc = blockSize > 0xFFFFFFFFull
                        ? errorNotEnoughMemory
                        : sink.os.DosAllocMem(&block, static_cast<std::uint32_t>(blockSize));
  if (rc == errorNotEnoughMemory) fatalMessage(sink, Message::notEnoughMemory);
  if (rc != noError) fatalMessage(sink, Message::memoryError);
  sink.holdBlock(block, static_cast<std::uint32_t>(blockSize));
  char* const paths = static_cast<char*>(block);
  settings.tableFileName = paths;
  PathBuffers buffers;
  buffers.programDirTableName = paths + pathLength;
  buffers.temp.input = paths + 2ull * pathLength;
  buffers.temp.output = paths + 3ull * pathLength;
  return buffers;
}

}  // namespace mirvo
