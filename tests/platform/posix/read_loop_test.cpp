// Reads until the count or the end: a regular file is read again after a
// short read, a pipe gives what one read gives, and a failure on the way is
// reported with the bytes read before it.
#include "platform/posix/read_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mirvo::platform {
namespace {

TEST(ReadLoop, RegularFileIsReadUntilTheCountOrItsEnd) {
  struct Case {
    const char* name;
    std::size_t fileSize;
    bool regularFile;
    int failingRead;  // 0: none; else the number of the read that fails
    std::uint32_t got;
    ApiRet rc;
  };
  const Case cases[] = {
      {"file read in pieces", 100, true, 0, 64, noError},
      {"file ends before the count", 40, true, 0, 40, noError},
      {"file at its end", 0, true, 0, 0, noError},
      {"pipe gives one piece", 100, false, 0, 10, noError},
      {"failure after two pieces", 100, true, 3, 20, 5},
      {"failure at once", 100, true, 1, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file(c.fileSize, 'x');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
    std::size_t position = 0;
    int reads = 0;
    // One system read gives at most 10 bytes.
    const auto readOnce = [&](std::uint8_t* target, std::uint32_t asked, std::uint32_t* n) {
      *n = 0;
      if (++reads == c.failingRead) return ApiRet{5};
      *n = static_cast<std::uint32_t>(std::min<std::size_t>({asked, 10, file.size() - position}));
      std::memcpy(target, file.data() + position, *n);
      position += *n;
      return noError;
    };
    std::vector<std::uint8_t> buffer(64, 0);
    std::uint32_t got = 99;
    const ApiRet rc = readUntilCountOrEnd(
        readOnce, [&] { return c.regularFile; }, buffer.data(), 64, &got);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), file.substr(0, got));
  }
}

// A pipe on standard input is grown so that one read can give a 1 MiB
// piece; a regular file, and a pipe already as large, stay as they are.
TEST(ReadLoop, StandardInputPipeIsGrownToOneMebibyte) {
  long largest = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> largest;
  if (largest < grownPipeSize) GTEST_SKIP() << "this system allows pipes of " << largest;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_LT(fcntl(fds[0], F_GETPIPE_SZ), grownPipeSize);
  growPipe(fds[0]);
  EXPECT_EQ(fcntl(fds[1], F_GETPIPE_SZ), grownPipeSize);
  // Only a privileged process may go past fs.pipe-max-size.
  if (fcntl(fds[0], F_SETPIPE_SZ, 2 * grownPipeSize) == 2 * grownPipeSize) {
    growPipe(fds[0]);
    EXPECT_EQ(fcntl(fds[0], F_GETPIPE_SZ), 2 * grownPipeSize);
  }
  close(fds[0]);
  close(fds[1]);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  growPipe(fileno(file));
  EXPECT_EQ(fcntl(fileno(file), F_GETPIPE_SZ), -1);
  std::fclose(file);
}

}  // namespace
}  // namespace mirvo::platform
