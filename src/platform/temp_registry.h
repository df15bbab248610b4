// The temporary files this process has created and still holds, and their
// removal when a signal ends the process.
//
// A sort that is interrupted (SIGINT, SIGTERM, SIGHUP) or whose reader goes
// away (SIGPIPE) must leave nothing behind. The layer records each
// temporary file by the name it created it under, once it has created it,
// follows it through a rename and forgets it when it is deleted. Every such
// change is made together with the file operation while the ending signals
// are held back, so the handler never sees an entry that is half written, a
// file without its entry, or an entry whose file is gone. The handler
// removes what is recorded with nothing but async-signal-safe calls and then
// ends the process by the same signal with its default action.
#pragma once

#include <limits.h>
#include <signal.h>

#include <cstddef>

namespace mirvo::platform {

class TempFileRegistry {
 public:
  // The program holds two temporary files at most, its input and its output
  // file; room for more costs nothing but memory.
  static constexpr std::size_t capacity = 4;

  // Records `path`; false when it is too long for an entry or every entry
  // is in use, and the file is then not removed by a signal.
  bool add(const char* path);
  // The file recorded as `oldPath` now has the name `newPath`; a file
  // recorded as `newPath` was replaced by it.
  void renamed(const char* oldPath, const char* newPath);
  // The file recorded as `path` is gone.
  void removed(const char* path);
  bool holds(const char* path) const;
  // Unlinks every file recorded; async-signal-safe, and safe to repeat.
  void unlinkAll() const;

 private:
  struct Entry {
    volatile sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
  };
  Entry* find(const char* path);

  Entry entries_[capacity];
};

// The one registry of the process, which the signal handler reads.
TempFileRegistry& tempFileRegistry();

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE, each only
// when it is not ignored: a signal ignored at start stays ignored (with
// SIGPIPE ignored, a write to a closed pipe fails as a write error).
void installInterruptCleanup();

// Holds the ending signals back for the life of the object; one that comes
// meanwhile is delivered when it ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace mirvo::platform
