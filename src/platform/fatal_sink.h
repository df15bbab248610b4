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
#include <cstdint>

#include "platform/platform.h"
#include "shared/messages.h"

namespace mirvo {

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

 private:
  struct Block {
    void* base = nullptr;
    std::uint32_t size = 0;
  };
  // The program takes two blocks: the path buffers and the work area.
  std::array<Block, 2> blocks_{};
  std::uint32_t heldBlocks_ = 0;
};

// Writes a NUL-terminated text to standard error; the result is not looked at.
void writeMessage(FatalSink& sink, const char* text);
// Writes a NUL-terminated text to standard error, removes the temporary
// files and ends the program; standard output keeps what was written to it.
[[noreturn]] void fatalMessage(FatalSink& sink, const char* text);
[[noreturn]] void fatalMessage(FatalSink& sink, Message message);
// Gives memory back and ends the process with the exit code in force.
[[noreturn]] void exitProgram(FatalSink& sink);

}  // namespace mirvo
