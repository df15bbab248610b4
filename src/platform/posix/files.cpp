// The files of the Linux layer: opening (with the safe form of the
// temporary files), reading, reading at a position, writing, copying from
// one to another, renaming and deleting them, the hints for a file read
// once, and the queries of a handle's type, size and position.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/posix/posix_common.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/read_loop.h"
#include "platform/posix/safe_temp_files.h"

namespace mirvo {

namespace platform {

namespace {

// The system's error numbers for errno values; what has none of its own is
// errorGeneral.
ApiRet errorNumber(int error) {
  switch (error) {
    case ENOENT:
      return errorFileNotFound;
    case ENOTDIR:
      return errorPathNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EROFS:
      return errorAccessDenied;
    case EBADF:
      return errorInvalidHandle;
    case ENOMEM:
      return errorNotEnoughMemory;
    case EWOULDBLOCK:
      return errorSharingViolation;
    case EINVAL:
      return errorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return errorDiskFull;
    default:
      return errorGeneral;
  }
}

}  // namespace

ErrnoFailure lastErrnoFailure;

ApiRet fromErrno(int error) {
  const ApiRet rc = errorNumber(error);
  lastErrnoFailure = ErrnoFailure{rc, error};
  return rc;
}

// Whether `fd` is a regular file, which a read leaves short only at its
// end.
bool isRegularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform

// The system's words for the last failure: errno's text, in English, since
// the program leaves the messages' locale at C; for a module that cannot be
// used, the loader's.
std::string_view PosixPlatform::errorText(ApiRet rc) {
  if (rc == errorModuleUnusable && nlsModuleReason_[0] != 0) return nlsModuleReason_.data();
  const platform::ErrnoFailure& last = platform::lastErrnoFailure;
  if (last.rc == rc && last.error != 0) return std::strerror(last.error);
  return errorNumberText(rc);
}

ApiRet PosixPlatform::DosOpen(const char* name, OpenUse use, Handle* handle) {
  int fd = -1;
  if (use == OpenUse::tableFile) {
    fd = platform::awayFromStandardHandles(open(name, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return platform::fromErrno(errno);
    // A shared advisory lock for as long as the table is in use: others
    // may read it, a writer that asks for the exclusive lock first does not
    // get it, and one that writes without a lock is not held off.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      const ApiRet rc = platform::fromErrno(errno);
      close(fd);
      return rc;
    }
  } else if (const int error = platform::openTempFile(name, use == OpenUse::tempWrite, &fd)) {
    return platform::fromErrno(error);
  }
  if (use == OpenUse::tempWrite) writeAhead_.start(fd);
  *handle = static_cast<Handle>(fd);
  return noError;
}

// Linux releases the descriptor even when close is interrupted, so EINTR
// is no failure, and the close is never repeated (the number may already
// belong to another file).
ApiRet PosixPlatform::DosClose(Handle handle) {
  writeAhead_.stop(static_cast<int>(handle));
  if (close(static_cast<int>(handle)) == 0 || errno == EINTR) return noError;
  return platform::fromErrno(errno);
}

void platform::growPipe(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int size = fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < platform::grownPipeSize) {
    (void)fcntl(fd, F_SETPIPE_SZ, platform::grownPipeSize);
  }
}

ApiRet PosixPlatform::DosRead(Handle handle, void* buffer, std::uint32_t count,
                              std::uint32_t* got) {
  const int fd = static_cast<int>(handle);
  if (handle == standardInput && !inputPipeAsked_) {
    platform::growPipe(fd);
    inputPipeAsked_ = true;
  }
  const auto readOnce = [fd](std::uint8_t* target, std::uint32_t asked, std::uint32_t* n) {
    ssize_t r;
    do {
      r = read(fd, target, asked);
    } while (r < 0 && errno == EINTR);
    *n = r < 0 ? 0 : static_cast<std::uint32_t>(r);
    return r < 0 ? platform::fromErrno(errno) : noError;
  };
  const ApiRet rc = platform::readUntilCountOrEnd(
      readOnce, [fd] { return platform::isRegularFile(fd); }, buffer, count, got);
  if (handle == standardInput) inputBytesRead_ += *got;
  return rc;
}

ApiRet PosixPlatform::writeAll(int fd, const void* buffer, std::uint32_t count,
                               std::uint32_t* written) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return platform::fromErrno(errno);
    }
    if (n == 0) {
      *written = done;
      return errorGeneral;
    }
    done += static_cast<std::uint32_t>(n);
  }
  *written = done;
  return noError;
}

// Sorted output that may reach the terminal of the status line ends the
// line for good, so that the two never mix.
void PosixPlatform::beforeOutput(Handle handle) {
  if (handle == standardOutput && progressState_ == 1 && outputMayReachTerminal_) {
    eraseProgress();
    progressState_ = 0;
  }
}

ApiRet PosixPlatform::DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                               std::uint32_t* written) {
  beforeOutput(handle);
  writeAhead_.beforeWrite(static_cast<int>(handle), count);
  return writeAll(static_cast<int>(handle), buffer, count, written);
}

// Between two files the system copies the pages itself (copy_file_range);
// to a pipe, /dev/null or a file of another file system sendfile moves them
// (to /dev/null without touching them). Where neither can (a terminal,
// output opened to append), or a call fails, the copy stops where it got,
// and the caller's own reads and writes take the rest, and meet any failure
// with their messages.
std::uint64_t PosixPlatform::copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                                           std::uint64_t count) {
  constexpr std::uint64_t step = std::uint64_t{16} << 20;
  const int in = static_cast<int>(from);
  const int out = static_cast<int>(to);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) return 0;
  beforeOutput(to);
  std::uint64_t done = 0;
  bool betweenFiles = true;
  while (done < count) {
    const std::uint64_t piece = count - done < step ? count - done : step;
    writeAhead_.beforeWrite(out, static_cast<std::uint32_t>(piece));
    auto at = static_cast<off_t>(offset + done);
    ssize_t n = -1;
    if (betweenFiles) {
      n = copy_file_range(in, &at, out, nullptr, piece, 0);
      if (n < 0 && errno != EINTR && done == 0) betweenFiles = false;
    }
    if (!betweenFiles) n = sendfile(out, in, &at, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

// One pread per piece: no seek, and the file's own position stays.
ApiRet PosixPlatform::readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                             std::uint32_t* got) {
  *got = 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) {
    return errorPositioning;
  }
  const int fd = static_cast<int>(handle);
  auto* const start = static_cast<std::uint8_t*>(buffer);
  const auto readOnce = [fd, offset, start](std::uint8_t* target, std::uint32_t asked,
                                            std::uint32_t* n) {
    ssize_t r;
    do {
      r = pread(fd, target, asked, static_cast<off_t>(offset + (target - start)));
    } while (r < 0 && errno == EINTR);
    *n = r < 0 ? 0 : static_cast<std::uint32_t>(r);
    if (r >= 0) return noError;
    // The errors that a seek to the offset would have given.
    return errno == ESPIPE || errno == EINVAL || errno == EOVERFLOW ? errorPositioning
                                                                    : platform::fromErrno(errno);
  };
  return platform::readUntilCountOrEnd(
      readOnce, [fd] { return platform::isRegularFile(fd); }, buffer, count, got);
}

// The temporary input file is read once, as a few streams that each go front
// to back: a larger read-ahead, and no need to keep its pages.
void PosixPlatform::adviseReadOnce(Handle handle) {
  posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_SEQUENTIAL);
  posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_NOREUSE);
}

// Bytes that the merge has read will not be read again: the whole pages
// among them are cut out of the file, so that pages written by the pass
// before and not yet on disk are dropped instead of written out. A file
// system that cannot punch holes keeps them; only the size of the file
// stays, and a partial page at either end is left alone.
void PosixPlatform::releaseReadBytes(Handle handle, std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t page = 4096;
  const std::uint64_t first = (offset + page - 1) / page * page;
  const std::uint64_t end = (offset + length) / page * page;
  if (end <= first || end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
  fallocate(static_cast<int>(handle), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(first), static_cast<off_t>(end - first));
}

// The program deletes the new name first; what is still there then is not
// its own, or another process's live file, and is not replaced.
ApiRet PosixPlatform::DosMove(const char* oldName, const char* newName) {
  const int error = platform::moveTempFile(oldName, newName);
  if (error == EEXIST) return errorAccessDenied;
  return error == 0 ? noError : platform::fromErrno(error);
}

void PosixPlatform::DosForceDelete(const char* name) { platform::deleteTempFile(name); }

ApiRet PosixPlatform::DosQueryHType(Handle handle, std::uint32_t* type) {
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0) return platform::fromErrno(errno);
  if (S_ISREG(st.st_mode))
    *type = handleTypeFile;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    *type = handleTypePipe;
  else
    *type = handleTypeCharDevice;
  return noError;
}

ApiRet PosixPlatform::DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) {
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0) return platform::fromErrno(errno);
  *fileSize = static_cast<std::uint64_t>(st.st_size);
  return noError;
}

ApiRet PosixPlatform::DosQueryFilePtr(Handle handle, std::uint64_t* offset) {
  const off_t at = lseek(static_cast<int>(handle), 0, SEEK_CUR);
  if (at < 0) return platform::fromErrno(errno);
  *offset = static_cast<std::uint64_t>(at);
  return noError;
}

}  // namespace mirvo
