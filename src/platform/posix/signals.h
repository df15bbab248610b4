// The signals that end the process, and the removal of the temporary
// files whatever ends it.
//
// A sort that is interrupted, whose reader goes away, that runs out of time
// or that is sent any other signal whose default action ends the process
// must leave nothing behind; so must a fatal error. The layer records each
// temporary file by the name it created it under, once it has created it,
// follows it through a rename and forgets it when it is deleted. Every such
// change is made together with the file operation while the ending signals
// are held back, so the handler never sees an entry that is half written, a
// file without its entry, or an entry whose file is gone. The handler
// removes what is recorded with nothing but async-signal-safe calls and then
// ends the process by the same signal with its default action.
//
// The fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are handled the same
// way: a real fault removes the files and faults again with the default
// action; one that another process sent (kill -SEGV) is no fault of this
// one and ends the process like any other ending signal; and a SIGSEGV that
// is the stack unable to grow gives the program's memory message instead.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace mirvo::platform {

// Installs the clean-up for every signal whose default action ends the
// process: SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,
// SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS, SIGIO,
// SIGPWR, SIGSTKFLT, every real-time signal from SIGRTMIN to SIGRTMAX, and
// the fault signals SIGSEGV, SIGBUS, SIGILL and SIGFPE, whose handler runs
// on a stack of its own. Each only when it is not ignored: a signal ignored
// at start stays ignored (with SIGPIPE ignored, a write to a closed pipe
// fails as a write error).
void installInterruptCleanup();

// Until a process has a temporary file or a status line, an ending signal
// has nothing to clean up, and its default action ends the process exactly
// as the handler would. So the handlers are installed by this call, made
// just before the first temporary file is created and before the status
// line is first drawn; a sort that needs neither installs none. Once they
// are installed, it does nothing.
void prepareInterruptCleanup();

// Under an address-space limit the stack may be unable to grow, which the
// system answers with SIGSEGV. From this call on, such a fault writes
// `text` (`length` bytes) to standard error, removes the temporary files
// and ends the process with `exitCode`. `stackTop` is an address in the
// frame of `main`: a fault below it, within the reach of a stack, is the
// stack that could not grow. The SIGSEGV handler and its stack are
// installed with the first call, where they are not yet.
void reportStackExhaustion(const char* text, std::size_t length, int exitCode,
                           std::uintptr_t stackTop);

// Writes the text given to `reportStackExhaustion`, removes the temporary
// files and ends the process with its exit code, as a stack that could not
// grow does. Either way the text is written once: where a stack cannot grow
// on the way out after it, the process only ends. Async-signal-safe.
[[noreturn]] void endForStackExhaustion();

// The fatal path has written its message and ends the process with
// `exitCode`: from here on, a stack that cannot grow ends the process with
// that code, the temporary files removed, and writes nothing more.
void noteFatalMessage(int exitCode);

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
