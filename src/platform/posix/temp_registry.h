// The temporary files this process has created and still holds, which
// the ending signals remove (signals.h).
//
// The layer records each temporary file by the name it created it under,
// once it has created it, follows it through a rename and forgets it when
// it is deleted.
//
// The record also keeps each file's lock for the whole life of the file.
// The names are predictable and may be shared with another process (the
// low 16 bits of the process id, or the same id in another pid namespace),
// so the exclusive flock that keeps a second process off a file must not
// end when the program closes the file before renaming and reopening it.
// The record holds a second descriptor of the file's open file description
// (a keeper) from its creation until it is deleted or replaced; the lock
// lasts as long as that descriptor, and the keeper tells the file this
// process made from any other file that comes to carry the same name.
#pragma once

#include <limits.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace mirvo::platform {

class TempFileRegistry {
 public:
  // The program holds two temporary files at most, its input and its output
  // file; room for more costs nothing but memory.
  static constexpr std::size_t capacity = 4;

  // Records `path`, and with `fd` (the file just created under it, locked)
  // a keeper of the file and its lock; false when the path is too long for
  // an entry, every entry is in use or no descriptor is left, and nothing
  // is then recorded or kept.
  bool add(const char* path, int fd = -1);
  // The file recorded as `oldPath` now has the name `newPath`; a file
  // recorded as `newPath` was replaced by it, and its keeper is closed.
  void renamed(const char* oldPath, const char* newPath);
  // The file recorded as `path` is gone, or no longer this process's: its
  // entry and its keeper go.
  void removed(const char* path);
  bool holds(const char* path) const;
  // The keeper of the file recorded as `path`, or -1.
  int keeperOf(const char* path) const;
  // Whether the file now at `path` is the one recorded under that name (by
  // device and inode against the keeper; any file there when it has none).
  bool stillAt(const char* path) const;
  // Unlinks every file recorded that is still at its name; async-signal-
  // safe, and safe to repeat.
  void unlinkAll() const;
  // Unlinks every file recorded that is still at its name and forgets them
  // all, with their keepers.
  void removeAll();

 private:
  struct Entry {
    volatile sig_atomic_t used = 0;
    int keeper = -1;
    char path[PATH_MAX] = {};
  };
  static bool isAt(const Entry& entry, const char* path);
  static void release(Entry& entry);
  const Entry* find(const char* path) const;
  Entry* find(const char* path);

  Entry entries_[capacity];
};

// The one registry of the process, which the signal handler reads.
TempFileRegistry& tempFileRegistry();

}  // namespace mirvo::platform
