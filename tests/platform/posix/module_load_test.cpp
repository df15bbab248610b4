// The loader's reasons for a module that cannot be loaded, told apart: a
// lack of memory, which the program reports as such, from every other.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"

namespace mirvo {
namespace {

constexpr const char* mappingFailed = "libicudata.so.72: failed to map segment from shared object";

TEST(ModuleLoad, LackOfMemoryIsToldFromOtherReasons) {
  struct Case {
    const char* reason;
    bool lackOfMemory;
  };
  const Case cases[] = {
      {"libicuuc.so.72: failed to map segment from shared object: Cannot allocate memory", true},
      {"mirvo-nls.so: cannot allocate memory in static TLS block", true},
      {"out of memory", true},
      {"mirvo-nls.so: cannot open shared object file: No such file or directory", false},
      {"mirvo-nls.so: undefined symbol: ucol_open_72", false},
      // A mapping that failed while the address space has room, as on a
      // file system mounted noexec.
      {mappingFailed, false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason != nullptr ? c.reason : "no reason");
    EXPECT_EQ(loadFailedForLackOfMemory(c.reason), c.lackOfMemory);
  }
}

// The same failed mapping under an address-space limit that leaves no room.
TEST(ModuleLoad, AFailedMappingWithoutRoomIsALackOfMemory) {
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_AS, &limit);
    _exit(loadFailedForLackOfMemory(mappingFailed) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mirvo
