// Blocks reserved ahead of a temporary file's writes: the file holds exactly
// the bytes written, whatever was reserved behind them; the reservation
// grows with the file within its bounds, only for the file being written
// and only where it pays off, and what lies beyond the end is given back
// when the writing ends; and the layer reserves for the temporary files it
// writes.
#include "platform/posix/write_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_platform.h"
#include "support/scratch_directory.h"

namespace mirvo {
namespace {

using platform::largestReservation;
using platform::leastReservation;
using platform::WriteAhead;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

std::string contentOf(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  char chunk[65536];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  if (fd >= 0) close(fd);
  return bytes;
}

// Bytes that the file's blocks take on disk, reserved ones included.
std::uint64_t allocatedBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

TEST(WriteAhead, TheFileHoldsWhatWasWrittenAndTheReservationGrowsWithIt) {
  test::ScratchDirectory scratch;
  const std::string path = scratch.path() + "/run";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const bool pays = platform::reservingPaysOff(fd);
  WriteAhead ahead;
  ahead.start(fd);
  const std::string bytes = pattern(3u << 20);
  std::size_t done = 0;
  std::uint64_t reservedBefore = 0;
  // Pieces of every size up to the output buffer's, as the writers make them.
  for (std::uint32_t piece = 1; done < bytes.size(); piece = piece * 3 % 65536 + 1) {
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::size_t>(piece, bytes.size() - done));
    ahead.beforeWrite(fd, count);
    ASSERT_EQ(write(fd, bytes.data() + done, count), static_cast<ssize_t>(count));
    done += count;
    if (pays) {
      // Reserved beyond the end, by no more than the file or 64 MiB.
      EXPECT_GE(ahead.reserved(), done);
      EXPECT_LE(ahead.reserved(), 2 * done + leastReservation + largestReservation);
      EXPECT_GE(ahead.reserved(), reservedBefore);
      reservedBefore = ahead.reserved();
    } else {
      EXPECT_EQ(ahead.reserved(), 0u);
    }
  }
  if (pays) {
    EXPECT_GT(allocatedBytes(path), bytes.size());  // blocks beyond the end
  }
  ahead.stop(fd);
  ASSERT_EQ(close(fd), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
  EXPECT_EQ(contentOf(path), bytes);
  // Given back when the writing ended: the bytes' blocks and the file
  // system's own.
  EXPECT_LT(allocatedBytes(path), bytes.size() + 65536);
}

TEST(WriteAhead, OnlyTheFileBeingWrittenReservesAndOnlyWhileItIs) {
  test::ScratchDirectory scratch;
  const std::string path = scratch.path() + "/other";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  WriteAhead ahead;
  ahead.beforeWrite(fd, 4096);  // never started
  EXPECT_EQ(ahead.reserved(), 0u);
  ahead.start(fd);
  ahead.stop(fd);
  ahead.beforeWrite(fd, 4096);  // stopped
  EXPECT_EQ(ahead.reserved(), 0u);
  ahead.start(fd);
  ahead.beforeWrite(fd + 1, 4096);  // another file
  EXPECT_EQ(ahead.reserved(), 0u);
  close(fd);
  // A pipe cannot reserve: its writes go as they would.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(platform::reservingPaysOff(ends[1]));
  ahead.start(ends[1]);
  ahead.beforeWrite(ends[1], 4096);
  EXPECT_EQ(ahead.reserved(), 0u);
  close(ends[0]);
  close(ends[1]);
}

// The layer reserves for the temporary files it writes, and what it
// reserves takes nothing from the file's bytes.
TEST(WriteAhead, TheLayerReservesForItsTemporaryFiles) {
  test::ScratchDirectory scratch;
  const std::string path = scratch.path() + "/MV01234O.TMP";
  PosixPlatform os;
  Handle out = 0;
  ASSERT_EQ(os.DosOpen(path.c_str(), OpenUse::tempWrite, &out), noError);
  const bool pays = platform::reservingPaysOff(static_cast<int>(out));
  const std::string bytes = pattern(200000);
  std::uint32_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 65536) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(65536, bytes.size() - at));
    ASSERT_EQ(os.DosWrite(out, bytes.data() + at, count, &written), noError);
    ASSERT_EQ(written, count);
  }
  if (pays) {
    EXPECT_GT(allocatedBytes(path), bytes.size());  // blocks beyond the end
  }
  ASSERT_EQ(os.DosClose(out), noError);
  EXPECT_EQ(contentOf(path), bytes);
  EXPECT_LT(allocatedBytes(path), bytes.size() + 65536);
  os.DosForceDelete(path.c_str());
}

}  // namespace
}  // namespace mirvo
