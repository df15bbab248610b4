// The way out of the program: the exit code of the phase in progress, the
// writer of messages to standard error, and the clean-up that every end of
// the process goes through.
//
// Every failure is fatal: the subsystem that meets it calls `fatalMessage`,
// which writes the message to standard error and ends the process with the
// exit code of the phase in progress, giving memory back on the way. The
// sink sits below every subsystem, so that a routine that can fail takes the
// sink and its own state, not the whole run's record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "shared/messages.h"

namespace mirvo {

// What a message is about, for its line in English in a UTF-8 locale (see
// `About` in shared/messages.h): the pieces of its text, the user's bytes
// or the program's paths as they stand, and the result of the failed call,
// whose words from the system end the line; noError: the message's meaning
// does.
struct Culprit {
  About about = About::meaning;
  std::string_view subject;
  std::string_view other;
  ApiRet error = noError;
};

class FatalSink {
 public:
  explicit FatalSink(Platform& platform) : os(platform) {}
  FatalSink(const FatalSink&) = delete;
  FatalSink& operator=(const FatalSink&) = delete;

  // The system, for the calls of every subsystem.
  Platform& os;
  // The driver sets it at the start of each phase.
  std::uint32_t exitCode = 2;

  // A block of memory taken from the system, given back when the program
  // ends; the last one held is given back first.
  void holdBlock(void* base, std::uint32_t size);
  // Gives back every block held; safe to repeat.
  void releaseBlocks();

  // The path of a file that the program opened, so that a message about
  // its handle names it; a later name for the same handle replaces it.
  void nameHandle(Handle handle, const char* path);
  // The culprit for a failure on `handle`: standard input, standard
  // output, or a named file by its path.
  Culprit handleCulprit(Handle handle, ApiRet error) const;

 private:
  struct Block {
    void* base = nullptr;
    std::uint32_t size = 0;
  };
  // The program takes two blocks: the path buffers and the work area.
  std::array<Block, 2> blocks_{};
  std::uint32_t heldBlocks_ = 0;
  struct NamedHandle {
    Handle handle = 0;
    const char* path = nullptr;
  };
  // The temporary files and the table file.
  std::array<NamedHandle, 3> names_{};
};

// Writes a NUL-terminated text to standard error; the result is not looked at.
void writeMessage(FatalSink& sink, const char* text);
// Writes a NUL-terminated text to standard error, removes the temporary
// files and ends the program; standard output keeps what was written to it.
[[noreturn]] void fatalMessage(FatalSink& sink, const char* text);
// The same for a message of the table; in a UTF-8 locale its line in
// English follows it, naming the culprit, or saying what the message means.
[[noreturn]] void fatalMessage(FatalSink& sink, Message message);
[[noreturn]] void fatalMessage(FatalSink& sink, Message message, const Culprit& culprit);
// The line in English that follows `message` about `culprit`: two blanks,
// the text, LF; cut to fit `buffer`. Its length.
std::size_t contextLine(Platform& os, Message message, const Culprit& culprit,
                        std::span<char> buffer);
// Gives memory back and ends the process with the exit code in force.
[[noreturn]] void exitProgram(FatalSink& sink);

}  // namespace mirvo
