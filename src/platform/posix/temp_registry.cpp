// The temporary files of this process.
#include "platform/posix/temp_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace mirvo::platform {

namespace {

// A table of fixed size ties each temporary file's path to a duplicate descriptor, the keeper.
// Paths are compared byte for byte, so callers must spell one the same way each time. Both
// cleanups unlink a name only after isAt accepts it. Nothing here blocks signals; callers do that
// around each change.
TempFileRegistry registry;

}  // namespace

bool TempFileRegistry::add(const char* path, int fd) {
  const std::size_t length = std::strlen(path);
  // The NUL needs a place too: with a PATH_MAX of 4096 the longest path is 4095 bytes.
  if (length >= PATH_MAX) return false;
  for (Entry& entry : entries_) {
    if (entry.used != 0) continue;
    // The keeper never takes handle 0, 1 or 2, nor passes to a child.
    const int keeper = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0 && keeper < 0) return false;
    std::memcpy(entry.path, path, length + 1);
    entry.keeper = keeper;
    entry.used = 1;
    return true;
  }
  return false;
}

void TempFileRegistry::release(Entry& entry) {
  // Cleared first, so that a reader skips the entry before its descriptor number can be reused.
  entry.used = 0;
  if (entry.keeper >= 0) close(entry.keeper);
  entry.keeper = -1;
}

bool TempFileRegistry::isAt(const Entry& entry, const char* path) {
  if (entry.keeper < 0) return true;
  struct stat kept {};
  struct stat there {};
  // The open keeper stops its inode number from being reused, so a match means the same file;
  // lstat looks at a symbolic link itself, not its target.
  return fstat(entry.keeper, &kept) == 0 && lstat(path, &there) == 0 &&
         kept.st_dev == there.st_dev && kept.st_ino == there.st_ino;
}

const TempFileRegistry::Entry* TempFileRegistry::find(const char* path) const {
  for (const Entry& entry : entries_) {
    if (entry.used != 0 && std::strcmp(entry.path, path) == 0) return &entry;
  }
  return nullptr;
}

TempFileRegistry::Entry* TempFileRegistry::find(const char* path) {
  // Without as_const the call would pick this overload again and never end.
  return const_cast<Entry*>(std::as_const(*this).find(path));
}

void TempFileRegistry::renamed(const char* oldPath, const char* newPath) {
  // Goes first, or two entries could carry newPath and find would stop at the lower one.
  removed(newPath);
  Entry* entry = find(oldPath);
  if (entry == nullptr) return;
  const std::size_t length = std::strlen(newPath);
  if (length >= PATH_MAX) {
    release(*entry);
    return;
  }
  std::memcpy(entry->path, newPath, length + 1);
}

void TempFileRegistry::removed(const char* path) {
  if (Entry* entry = find(path)) release(*entry);
}

int TempFileRegistry::keeperOf(const char* path) const {
  const Entry* entry = find(path);
  return entry != nullptr ? entry->keeper : -1;
}

bool TempFileRegistry::stillAt(const char* path) const {
  const Entry* entry = find(path);
  return entry != nullptr && isAt(*entry, path);
}

bool TempFileRegistry::holds(const char* path) const { return find(path) != nullptr; }

void TempFileRegistry::unlinkAll() const {
  for (const Entry& entry : entries_) {
    if (entry.used != 0 && isAt(entry, entry.path)) unlink(entry.path);
  }
}

TempFileRegistry& tempFileRegistry() { return registry; }

void TempFileRegistry::removeAll() {
  for (Entry& entry : entries_) {
    if (entry.used == 0) continue;
    // Compared before release, which closes the keeper that the comparison needs.
    if (isAt(entry, entry.path)) unlink(entry.path);
    release(entry);
  }
}

}  // namespace mirvo::platform
