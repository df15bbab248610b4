// The entry point of the mirvo binary.
#include <string>

#include "driver/context.h"
#include "driver/driver.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  static mirvo::PosixPlatform platform;
  const std::string commandLine = mirvo::linuxCommandLine(argc, argv);
  static mirvo::Context ctx(platform);
  mirvo::runProgram(ctx, commandLine.c_str());
}
