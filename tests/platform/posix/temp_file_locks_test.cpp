// The lock of a temporary file on Linux lasts the file's whole life. A
// second process that makes the same names (the same low 16 bits of its
// process id, or the same id in another pid namespace) arrives at each step
// of the first one's file: while it is written, once it is closed, once it
// is renamed to the input name, and while it is read. Wherever the first
// process's file is under a name, the second one cannot open it; and the
// first process reads back exactly what it wrote, or refuses a file that is
// not its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/posix/posix_platform.h"
#include "platform/posix/temp_registry.h"
#include "support/scratch_directory.h"

namespace mirvo {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFileLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    output_ = dir_ + "/MV01234O.TMP";
    input_ = dir_ + "/MV01234I.TMP";
  }
  void TearDown() override {
    platform::tempFileRegistry().removed(output_.c_str());
    platform::tempFileRegistry().removed(input_.c_str());
  }

  // Runs `step` in a second process, which starts with none of this one's
  // temporary files; its exit status is what `step` returns.
  int secondProcess(const std::function<int(PosixPlatform&)>& step) {
    const pid_t child = fork();
    if (child == 0) {
      platform::tempFileRegistry().removed(output_.c_str());
      platform::tempFileRegistry().removed(input_.c_str());
      PosixPlatform other;
      _exit(step(other));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

  // The second process's opens of the two names: bit 0 the output name for
  // writing (then written to), bit 1 the input name for reading.
  int secondOpens() {
    return secondProcess([this](PosixPlatform& other) {
      int opened = 0;
      Handle h = 0;
      if (other.DosOpen(output_.c_str(), OpenUse::tempWrite, &h) == noError) {
        std::uint32_t written = 0;
        other.DosWrite(h, "theirs", 6, &written);
        opened |= 1;
      }
      if (other.DosOpen(input_.c_str(), OpenUse::tempRead, &h) == noError) opened |= 2;
      return opened;
    });
  }

  // Our runs written to the output file, which then becomes the input file,
  // as at the start of a merge pass.
  void writeRunsAndRename() {
    Handle out = 0;
    ASSERT_EQ(os_.DosOpen(output_.c_str(), OpenUse::tempWrite, &out), noError);
    std::uint32_t written = 0;
    ASSERT_EQ(os_.DosWrite(out, "our runs", 8, &written), noError);
    ASSERT_EQ(os_.DosClose(out), noError);
    ASSERT_EQ(os_.DosMove(output_.c_str(), input_.c_str()), noError);
  }

  std::string readAll(Handle h) {
    char buffer[64];
    std::uint32_t got = 0;
    EXPECT_EQ(os_.DosRead(h, buffer, sizeof buffer, &got), noError);
    return std::string(buffer, got);
  }

  PosixPlatform os_;
  test::ScratchDirectory scratch_;
  std::string dir_;
  std::string output_;
  std::string input_;
};

TEST_F(TempFileLocks, ASecondProcessNeverTakesTheFileAtAnyStep) {
  Handle out = 0;
  ASSERT_EQ(os_.DosOpen(output_.c_str(), OpenUse::tempWrite, &out), noError);
  std::uint32_t written = 0;
  ASSERT_EQ(os_.DosWrite(out, "our runs", 8, &written), noError);
  EXPECT_EQ(secondOpens(), 0) << "while written";

  ASSERT_EQ(os_.DosClose(out), noError);
  EXPECT_EQ(secondOpens(), 0) << "once closed";

  ASSERT_EQ(os_.DosMove(output_.c_str(), input_.c_str()), noError);
  // The output name is free again: the second process makes a file of its
  // own there, but cannot open ours under the input name.
  EXPECT_EQ(secondOpens(), 1) << "once renamed";
  EXPECT_EQ(readFile(output_), "theirs");

  Handle in = 0;
  ASSERT_EQ(os_.DosOpen(input_.c_str(), OpenUse::tempRead, &in), noError);
  EXPECT_EQ(secondOpens() & 2, 0) << "while read";
  EXPECT_EQ(readAll(in), "our runs");
  ASSERT_EQ(os_.DosClose(in), noError);
  os_.DosForceDelete(input_.c_str());
  EXPECT_FALSE(std::filesystem::exists(input_));
}

// Between the rename and the reopening, the second process starts a merge
// pass of its own: it deletes the input name and renames its output file to
// it. Our file is locked, so it is neither deleted nor replaced, and the
// second process's rename fails.
TEST_F(TempFileLocks, ASecondProcessCannotReplaceTheInputFile) {
  writeRunsAndRename();

  EXPECT_EQ(secondProcess([this](PosixPlatform& other) {
              Handle h = 0;
              std::uint32_t n = 0;
              if (other.DosOpen(output_.c_str(), OpenUse::tempWrite, &h) != noError ||
                  other.DosWrite(h, "theirs", 6, &n) != noError || other.DosClose(h) != noError) {
                return 1;
              }
              other.DosForceDelete(input_.c_str());
              return other.DosMove(output_.c_str(), input_.c_str()) == noError ? 2 : 0;
            }),
            0);

  Handle in = 0;
  ASSERT_EQ(os_.DosOpen(input_.c_str(), OpenUse::tempRead, &in), noError);
  EXPECT_EQ(readAll(in), "our runs");
  ASSERT_EQ(os_.DosClose(in), noError);
}

// A file of another process that does come to carry the input name (renamed
// over it where the rename cannot refuse) is never read as ours, and is left
// to its owner when we delete our input.
TEST_F(TempFileLocks, AFileOfAnotherProcessUnderTheInputNameIsRefused) {
  writeRunsAndRename();
  const std::string theirs = dir_ + "/theirs";
  { std::ofstream(theirs) << "theirs"; }
  ASSERT_EQ(std::rename(theirs.c_str(), input_.c_str()), 0);

  Handle in = 0;
  EXPECT_EQ(os_.DosOpen(input_.c_str(), OpenUse::tempRead, &in), errorAccessDenied);
  os_.DosForceDelete(input_.c_str());
  EXPECT_EQ(readFile(input_), "theirs");
}

}  // namespace
}  // namespace mirvo
