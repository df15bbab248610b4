// The record of the temporary files that an ending signal removes: it
// follows the files of a sort through their renames and deletions, and
// removes exactly the files recorded, under their current names.
#include "platform/posix/temp_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch_directory.h"

namespace mirvo::platform {
namespace {

class TempRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string make(const char* name) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    return path;
  }
  bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  test::ScratchDirectory scratch_;
  std::string dir_;
};

TEST_F(TempRegistryTest, FollowsTheFilesOfASortAndRemovesThem) {
  TempFileRegistry registry;
  const std::string output = make("MV01234O.TMP");
  const std::string input = dir_ + "/MV01234I.TMP";
  ASSERT_TRUE(registry.add(output.c_str()));
  // A pass starts: the output file becomes the input file, and a new
  // output file is made.
  ASSERT_EQ(std::rename(output.c_str(), input.c_str()), 0);
  registry.renamed(output.c_str(), input.c_str());
  EXPECT_TRUE(registry.holds(input.c_str()));
  EXPECT_FALSE(registry.holds(output.c_str()));
  make("MV01234O.TMP");
  ASSERT_TRUE(registry.add(output.c_str()));
  // The next pass replaces the input file by a rename onto it.
  ASSERT_EQ(std::rename(output.c_str(), input.c_str()), 0);
  registry.renamed(output.c_str(), input.c_str());
  make("MV01234O.TMP");
  ASSERT_TRUE(registry.add(output.c_str()));
  const std::string other = make("other");

  registry.unlinkAll();
  EXPECT_FALSE(exists(input));
  EXPECT_FALSE(exists(output));
  EXPECT_TRUE(exists(other));
}

TEST_F(TempRegistryTest, ForgetsADeletedFile) {
  TempFileRegistry registry;
  const std::string input = make("MV01234I.TMP");
  ASSERT_TRUE(registry.add(input.c_str()));
  registry.removed(input.c_str());
  // Someone else's file under that name afterwards is not touched.
  registry.unlinkAll();
  EXPECT_TRUE(exists(input));
  EXPECT_FALSE(registry.holds(input.c_str()));
}

// With a keeper, the record knows its file from another one that comes to
// carry the name: only its own file is removed.
TEST_F(TempRegistryTest, KeepsItsFileAndLeavesAnotherUnderTheName) {
  TempFileRegistry registry;
  const std::string input = make("MV01234I.TMP");
  const int fd = open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(registry.add(input.c_str(), fd));
  close(fd);
  EXPECT_GE(registry.keeperOf(input.c_str()), 3);
  EXPECT_TRUE(registry.stillAt(input.c_str()));
  // Another process's file is renamed over the name.
  const std::string theirs = make("theirs");
  ASSERT_EQ(std::rename(theirs.c_str(), input.c_str()), 0);
  EXPECT_FALSE(registry.stillAt(input.c_str()));
  registry.unlinkAll();
  EXPECT_TRUE(exists(input));
}

TEST_F(TempRegistryTest, RefusesANameTooLongOrAFullRecord) {
  TempFileRegistry registry;
  EXPECT_FALSE(registry.add(std::string(PATH_MAX, 'x').c_str()));
  for (std::size_t i = 0; i < TempFileRegistry::capacity; ++i) {
    EXPECT_TRUE(registry.add(("name" + std::to_string(i)).c_str()));
  }
  EXPECT_FALSE(registry.add("one more"));
}

}  // namespace
}  // namespace mirvo::platform
