// The expectation that most failure tests share: a whole run in-process
// that ends with an exit code and exactly one message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/in_process.h"

namespace mirvo::test {

// Runs `arguments` over `os` and expects the end with `code`, exactly
// `message` on standard error, and every block of memory given back.
inline void expectEnd(FakePlatform& os, const std::string& arguments, std::uint32_t code,
                      Message message) {
  EXPECT_EQ(runInProcess(os, arguments), code);
  EXPECT_EQ(os.standardErrorData, messageBytes(message));
  EXPECT_EQ(os.memoryInUse, 0u);
}

}  // namespace mirvo::test
