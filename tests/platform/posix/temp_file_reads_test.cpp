// Reading the temporary input file on Linux: a read at a position leaves the
// file pointer alone and tells a failure to position from a failed read, a
// copy reaches a pipe and stops where the system cannot copy, and
// giving back bytes that were read keeps the file's size and every byte
// outside the whole pages given back, and cuts those pages out where the
// file system can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/posix/posix_platform.h"
#include "support/same_output.h"
#include "support/scratch_directory.h"

namespace mirvo {
namespace {

using test::sameOutput;

class TempFileReads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = dir_ + "/MV01234I.TMP";
    for (int i = 0; i < 5 * 4096; ++i) bytes_.push_back(static_cast<char>('a' + i % 26));
    // The file read must be one the layer itself wrote.
    Handle out = 0;
    ASSERT_EQ(os_.DosOpen(path_.c_str(), OpenUse::tempWrite, &out), noError);
    std::uint32_t written = 0;
    ASSERT_EQ(os_.DosWrite(out, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), &written),
              noError);
    ASSERT_EQ(os_.DosClose(out), noError);
    ASSERT_EQ(os_.DosOpen(path_.c_str(), OpenUse::tempRead, &in_), noError);
  }
  void TearDown() override {
    if (in_ != 0) os_.DosClose(in_);
  }

  PosixPlatform os_;
  test::ScratchDirectory scratch_;
  std::string dir_;
  std::string path_;
  std::string bytes_;
  Handle in_ = 0;
};

TEST_F(TempFileReads, ReadAtAPositionLeavesTheFilePointer) {
  char got[10] = {};
  std::uint32_t n = 0;
  ASSERT_EQ(os_.readAt(in_, 4100, got, 10, &n), noError);
  EXPECT_EQ(std::string(got, n), bytes_.substr(4100, 10));
  ASSERT_EQ(os_.DosRead(in_, got, 3, &n), noError);
  EXPECT_EQ(std::string(got, n), bytes_.substr(0, 3));
  // At the end of the file: fewer bytes, no error.
  ASSERT_EQ(os_.readAt(in_, bytes_.size() - 4, got, 10, &n), noError);
  EXPECT_EQ(n, 4u);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(os_.readAt(static_cast<Handle>(ends[0]), 0, got, 1, &n), errorPositioning);
  close(ends[0]);
  close(ends[1]);
  EXPECT_NE(os_.readAt(9999, 0, got, 1, &n), noError);
  EXPECT_NE(os_.readAt(9999, 0, got, 1, &n), errorPositioning);
}

// Where the output is no file of the same kind, the system still copies
// to a pipe; to a file opened for appending it cannot, and the copy gives
// none, for the caller to write itself.
TEST_F(TempFileReads, CopiesReachAPipeAndStopWhereTheSystemCannot) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(os_.copyFileBytes(in_, 4100, static_cast<Handle>(ends[1]), 10), 10u);
  char got[16] = {};
  ASSERT_EQ(read(ends[0], got, sizeof got), 10);
  EXPECT_EQ(std::string(got, 10), bytes_.substr(4100, 10));
  close(ends[0]);
  close(ends[1]);
  const std::string appended = dir_ + "/appended";
  const int fd = open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os_.copyFileBytes(in_, 0, static_cast<Handle>(fd), 10), 0u);
  close(fd);
}

// Whether the file system of `dir` cuts pages out of a file: a probe file of
// three pages whose middle one is punched out must read as zeros there and
// take fewer blocks.
bool punchesHoles(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const std::string pages(3 * 4096, 'x');
  struct stat before {};
  struct stat after {};
  bool cut = write(fd, pages.data(), pages.size()) == static_cast<ssize_t>(pages.size()) &&
             fsync(fd) == 0 && fstat(fd, &before) == 0 &&
             fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096) == 0 &&
             fstat(fd, &after) == 0 && after.st_blocks < before.st_blocks;
  std::string middle(4096, 'x');
  cut = cut && pread(fd, middle.data(), middle.size(), 4096) == 4096 &&
        middle == std::string(4096, '\0');
  close(fd);
  unlink(probe.c_str());
  return cut;
}

TEST_F(TempFileReads, BytesGivenBackKeepTheSizeAndTheBytesAround) {
  const bool holes = punchesHoles(dir_);
  // The file's blocks counted once they are on disk, as in the probe.
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  const blkcnt_t blocksBefore = st.st_blocks;
  // From the middle of the first page to the middle of the fourth.
  os_.releaseReadBytes(in_, 2000, 3 * 4096);
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes_.size());
  std::string now(bytes_.size(), '\0');
  std::uint32_t n = 0;
  ASSERT_EQ(os_.readAt(in_, 0, now.data(), static_cast<std::uint32_t>(now.size()), &n), noError);
  ASSERT_EQ(n, now.size());
  EXPECT_EQ(now.substr(0, 4096), bytes_.substr(0, 4096));
  EXPECT_EQ(now.substr(3 * 4096), bytes_.substr(3 * 4096));
  // Where the file system can cut pages out, the two whole pages are cut:
  // they read as zeros and take no blocks. Elsewhere nothing changes.
  const std::string middle = now.substr(4096, 2 * 4096);
  if (holes) {
    EXPECT_TRUE(sameOutput(middle, std::string(2 * 4096, '\0')));
    EXPECT_LT(st.st_blocks, blocksBefore);
  } else {
    EXPECT_TRUE(sameOutput(middle, bytes_.substr(4096, 2 * 4096)));
  }
}

}  // namespace
}  // namespace mirvo
