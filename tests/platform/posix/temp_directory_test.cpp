// The temporary directory for each combination of TMP and TMPDIR, the
// lengths at the limit of the temporary names included.
#include "platform/posix/temp_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvo::platform {
namespace {

TEST(TemporaryDirectory, TmpThenTmpdirThenSlashTmp) {
  const std::string longest(longestTempDirectory, 'a');
  const std::string tooLong(longestTempDirectory + 1, 'b');
  struct Case {
    const char* name;
    const char* tmp;
    const char* tmpdir;
    const char* expected;
  };
  const Case cases[] = {
      {"TMP", "/a", "/b", "/a"},
      {"empty TMP is the current directory", "", "/b", ""},
      {"TMPDIR when TMP is not set", nullptr, "/b", "/b"},
      {"empty TMPDIR", nullptr, "", "/tmp"},
      {"neither", nullptr, nullptr, "/tmp"},
      {"TMP at the limit", longest.c_str(), "/b", longest.c_str()},
      {"TMP too long", tooLong.c_str(), "/b", "/b"},
      {"TMP and TMPDIR too long", tooLong.c_str(), tooLong.c_str(), "/tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(temporaryDirectory(c.tmp, c.tmpdir), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mirvo::platform
