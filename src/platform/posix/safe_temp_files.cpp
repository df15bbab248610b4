// The temporary files at their predictable names (safe_temp_files.h).
#include "platform/posix/safe_temp_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/signals.h"
#include "platform/posix/temp_registry.h"

namespace mirvo::platform {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file that the program may take as its own at a temporary name: a
// regular file of the user's with no other hard link.
bool isOwnFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// Whether the file open as `fd` is the one at `name` now.
bool isAtName(int fd, const char* name) {
  struct stat opened {};
  struct stat there {};
  return fstat(fd, &opened) == 0 && lstat(name, &there) == 0 && sameFile(opened, there);
}

// The name's file opened without following a link and without waiting: for
// writing, made new where nothing is there (`*created`), so that a failure
// later knows that the file is its own to remove, or else the leftover
// there, which the checks then judge; -1 with errno when neither can be
// opened.
int openAtName(const char* name, bool forWriting, bool* created) {
  *created = false;
  if (!forWriting) return open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // A leftover deleted between the two opens is made anew; a name that
  // keeps changing under the program is not worth a longer fight.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd =
        open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    const int existing = open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  errno = EEXIST;
  return -1;
}

// The checks of an opened temporary file, and for one to be written its
// lock and its record; 0 or the errno value of what failed, with nothing
// recorded then.
int takeTempFile(const char* name, bool forWriting, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (!isOwnFile(st)) return EACCES;
  // Back to blocking reads and writes.
  if (fcntl(fd, F_SETFL, 0) != 0) return errno;
  TempFileRegistry& registry = tempFileRegistry();
  if (!forWriting) {
    // The file read must be the one this process wrote and renamed: the one
    // whose lock the record keeps under this name, so it is locked already.
    const int keeper = registry.keeperOf(name);
    struct stat kept {};
    if (keeper < 0 || fstat(keeper, &kept) != 0 || !sameFile(kept, st)) return EACCES;
    return 0;
  }
  // The record keeps the lock from here until the file is deleted, across
  // its close, rename and reopening; a file of this process that is
  // replaced under its own name gives its lock up first. Replacing
  // truncates only after the checks, the lock and the record, and takes the
  // mode back to the user alone.
  if (registry.holds(name)) registry.removed(name);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  errno = 0;
  if (!registry.add(name, fd)) return errno != 0 ? errno : ENAMETOOLONG;
  if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
    const int error = errno;
    registry.removed(name);
    return error;
  }
  return 0;
}

}  // namespace

int awayFromStandardHandles(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

int openTempFile(const char* name, bool forWriting, int* result) {
  // A file created here is recorded, or removed again, before an ending
  // signal can come. The open does not wait, so the signals are held only
  // for a moment. From the first such file on, an ending signal has files
  // to remove.
  const EndingSignalsHeld held;
  prepareInterruptCleanup();
  bool created = false;
  const int opened = openAtName(name, forWriting, &created);
  if (opened < 0) return errno;
  // Until the file is off the standard handles and taken, `opened` stays
  // open: it tells the file this call made from any other at the name.
  const int fd = opened > 2 ? opened : fcntl(opened, F_DUPFD_CLOEXEC, 3);
  const int error = fd < 0 ? errno : takeTempFile(name, forWriting, fd);
  if (error != 0) {
    if (created && isAtName(opened, name)) unlink(name);
    if (fd >= 0 && fd != opened) close(fd);
    close(opened);
    return error;
  }
  if (fd != opened) close(opened);
  *result = fd;
  return 0;
}

void deleteTempFile(const char* name) {
  const EndingSignalsHeld held;
  TempFileRegistry& registry = tempFileRegistry();
  if (registry.holds(name)) {
    // Unlinked only while it is still there; a file that another process
    // has since put under the name is left to it.
    if (registry.stillAt(name) && unlink(name) != 0 && errno != ENOENT) return;
    registry.removed(name);
    return;
  }
  // A leftover is looked at before it is opened, so that nothing but a
  // regular file is ever opened here, and it is unlinked only while no
  // other holder keeps it locked (a second sort with the same names is then
  // in the middle of its own run) and while it is still the file looked at.
  struct stat st {};
  if (lstat(name, &st) != 0 || !isOwnFile(st)) return;
  const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && sameFile(opened, st) && isOwnFile(opened) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 && isAtName(fd, name)) {
    unlink(name);
  }
  close(fd);
}

int moveTempFile(const char* oldName, const char* newName) {
  const EndingSignalsHeld held;
  if (renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename without replacing: nothing may be
    // at the new name, which is looked at just before.
    struct stat st {};
    if (lstat(newName, &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (rename(oldName, newName) != 0) return errno;
  }
  tempFileRegistry().renamed(oldName, newName);
  return 0;
}

}  // namespace mirvo::platform
