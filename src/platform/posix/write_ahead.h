// Blocks reserved ahead of the writes of a temporary file.
//
// A file system that allocates a file's blocks only when its pages go to
// disk (ext4's delayed allocation) makes every write pay for the blocks it
// will need; a write into blocks reserved before (fallocate, keeping the
// file's size) pays nothing of that, about a fifth of the system time of
// writing a temporary file there. So the layer reserves the blocks of the
// temporary file being written ahead of its writes, in steps that grow with
// the file up to 64 MiB; giving back the bytes that the merge has read
// gives back their blocks too, and deleting the file the rest.
//
// Where reserving costs more than it saves (tmpfs, whose reserved pages are
// memory that is cleared first) or where the file system cannot reserve,
// the writes go as they would without. Reserving hides no failure: when it
// fails nothing is reserved, and a write that then finds no room fails by
// itself with its own error. Nor does it take room that a sort needs: it
// stops while the file system still has 64 MiB free beyond the step, so
// the writes after it fall into blocks reserved for them; and the blocks
// reserved beyond a file's end are given back when its writing ends.
#pragma once

#include <cstdint>

namespace mirvo::platform {

// The most that one step reserves ahead of the file's end.
inline constexpr std::uint64_t largestReservation = std::uint64_t{64} << 20;
// The least: what a small file reserves at its first write.
inline constexpr std::uint64_t leastReservation = std::uint64_t{1} << 20;

class WriteAhead {
 public:
  // The temporary file `fd` has just been made empty, to be written front
  // to back.
  void start(int fd);
  // `fd` is about to be closed: the blocks reserved beyond its end are
  // given back.
  void stop(int fd);
  // `count` bytes are about to be written at the end of `fd`.
  void beforeWrite(int fd, std::uint32_t count);

  // The bytes reserved from the start of the file, for tests.
  std::uint64_t reserved() const { return reserved_; }

 private:
  int fd_ = -1;
  bool reserving_ = false;
  std::uint64_t written_ = 0;  // the file's bytes once the writes asked for are done
  std::uint64_t reserved_ = 0;
};

// Whether reserving blocks ahead makes the writes of the file `fd` cheaper:
// on ext4.
bool reservingPaysOff(int fd);

}  // namespace mirvo::platform
