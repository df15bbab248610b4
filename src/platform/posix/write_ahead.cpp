// Blocks reserved ahead of the writes of a temporary file.
#include "platform/posix/write_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace mirvo::platform {

namespace {

constexpr long ext4Magic = 0xEF53;

}  // namespace

bool reservingPaysOff(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == ext4Magic;
}

void WriteAhead::start(int fd) {
  fd_ = fd;
  reserving_ = reservingPaysOff(fd);
  written_ = 0;
  reserved_ = 0;
}

void WriteAhead::stop(int fd) {
  if (fd != fd_) return;
  // Cutting a file to the size it has gives back the blocks beyond its end
  // and changes none of its bytes.
  struct stat st {};
  if (reserved_ > written_ && fstat(fd, &st) == 0) (void)ftruncate(fd, st.st_size);
  fd_ = -1;
  reserving_ = false;
  reserved_ = 0;
}

void WriteAhead::beforeWrite(int fd, std::uint32_t count) {
  if (fd != fd_) return;
  written_ += count;
  if (!reserving_ || written_ <= reserved_) return;
  // Ahead of the end by as much as the file holds, within the two bounds.
  const std::uint64_t ahead = std::clamp(written_, leastReservation, largestReservation);
  const std::uint64_t end = written_ + ahead;
  if (end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
  // Near a full file system the writes go without, so that no reservation
  // holds room that the other temporary file needs.
  struct statfs fs {};
  const std::uint64_t step = end - reserved_;
  if (fstatfs(fd, &fs) != 0 ||
      static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_bsize) <
          step + largestReservation) {
    reserving_ = false;
    return;
  }
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                static_cast<off_t>(end - reserved_)) == 0) {
    reserved_ = end;
  } else {
    // No room, or a file system that cannot: the writes go without.
    reserving_ = false;
  }
}

}  // namespace mirvo::platform
