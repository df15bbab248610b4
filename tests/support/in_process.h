// Runs the whole program in-process over the test double.
#pragma once

#include <memory>
#include <string>

#include "driver/context.h"
#include "driver/driver.h"
#include "support/fake_platform.h"
#include "support/message.h"

namespace mirvo::test {

// The exit code with which the program ended. `ctx`, when given, receives
// the run's state for inspection after the end.
inline std::uint32_t runInProcess(FakePlatform& os, const std::string& arguments,
                                  std::unique_ptr<Context>* ctxOut = nullptr) {
  std::string commandLine = "/opt/mirvo/bin/mirvo";
  commandLine.push_back('\0');
  commandLine += arguments;
  commandLine.push_back('\0');
  auto ctx = std::make_unique<Context>(os);
  std::uint32_t code = 0xFFFFFFFFu;
  try {
    runProgram(*ctx, commandLine.c_str());
  } catch (const ProcessExit& end) {
    code = end.code;
  }
  if (ctxOut != nullptr) *ctxOut = std::move(ctx);
  return code;
}

}  // namespace mirvo::test
