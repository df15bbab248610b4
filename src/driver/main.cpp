// The entry point of the mirvo binary.
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "driver/context.h"
#include "driver/driver.h"
#include "platform/posix/posix_platform.h"
#include "report/progress_text.h"

int main(int argc, char** argv) {
  static mirvo::PosixPlatform platform;
  static mirvo::Context ctx(platform);
  // The program's memory is its two blocks; what else takes memory (the
  // argument string above all, and the stack) ends the program as the
  // blocks' lack does, with its message and exit code 2. A handler and not
  // an exception: when memory is short from the start, an exception cannot
  // even be thrown.
  const std::string_view outOfMemory = mirvo::messageText(mirvo::Message::notEnoughMemory);
  static std::array<char, 256> outOfMemoryLine;
  const std::size_t lineLength =
      mirvo::contextLine(platform, mirvo::Message::notEnoughMemory, {}, outOfMemoryLine);
  platform.reportStackExhaustion(outOfMemory.data(), static_cast<std::uint32_t>(outOfMemory.size()),
                                 {outOfMemoryLine.data(), lineLength}, 2);
  platform.wordProgressWith(mirvo::progressText);
  std::set_new_handler([] { platform.endForLackOfMemory(); });
  const std::string commandLine = mirvo::linuxCommandLine(argc, argv);
  mirvo::runProgram(ctx, commandLine.c_str());
}
