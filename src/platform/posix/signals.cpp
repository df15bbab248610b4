// The ending signals on Linux: the handlers that remove the temporary files
// and end the process as the signal would have, the fault handler's own
// stack and its message for a stack that could not grow, and the signals
// held back while the record of the files changes.
#include "platform/posix/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/posix/posix_common.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/progress_line.h"
#include "platform/posix/temp_registry.h"

namespace mirvo {

namespace platform {

namespace {

// The signals that end the process by default, with or without a core
// dump, and that no fault of the instruction in progress raises (a trap or
// a refused system call has been dealt with when its signal comes, and
// abort raises SIGABRT as a signal to itself); every real-time signal joins
// them. SIGXFSZ, which a write beyond the file-size limit raises, is
// ignored by the layer instead, so that the write fails with its message.
constexpr int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT,  SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,  SIGABRT,
                                 SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,    SIGSTKFLT};
// The signals of a fault of the process itself, unless another sent them.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The ending signals with the fault signals, made once: the C library says
// at run time where the real-time signals begin.
const sigset_t& endingSignalSet() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    for (const int sig : endingSignals) sigaddset(&all, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&all, sig);
    for (const int sig : faultSignals) sigaddset(&all, sig);
    return all;
  }();
  return set;
}

void restoreDefaultAction(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Removes the files, then ends the process by the same signal with its
// default action, so that the caller sees the status it would have seen
// without the handler. Only async-signal-safe calls.
void removeTempFilesAndEnd(int sig) {
  eraseStatusLine();
  tempFileRegistry().unlinkAll();
  restoreDefaultAction(sig);
  // The signal is held while its handler runs: raised now, it is delivered
  // with its default action as soon as it is let through.
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);
}

struct StackExhaustion {
  const char* text = nullptr;
  std::size_t length = 0;
  int exitCode = 2;
  std::uintptr_t stackTop = 0;
};
StackExhaustion stackExhaustion;
// Set once the text or a fatal error's message is out: a stack that cannot
// grow on the way out after it ends the process without a second message.
volatile sig_atomic_t endMessageWritten = 0;
// The fault handler's own stack: the one that could not grow has no room.
alignas(16) char signalStack[65536];

bool isStackExhaustion(int sig, const siginfo_t* info) {
  if (sig != SIGSEGV || stackExhaustion.text == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t top = stackExhaustion.stackTop;
  return address < top && top - address < (std::uintptr_t{64} << 20);
}

}  // namespace

void noteFatalMessage(int exitCode) {
  stackExhaustion.exitCode = exitCode;
  endMessageWritten = 1;
}

void endForStackExhaustion() {
  eraseStatusLine();
  if (endMessageWritten == 0) {
    const ssize_t ignored = write(2, stackExhaustion.text, stackExhaustion.length);
    static_cast<void>(ignored);
    endMessageWritten = 1;
  }
  tempFileRegistry().unlinkAll();
  _exit(stackExhaustion.exitCode);
}

namespace {

void onFault(int sig, siginfo_t* info, void*) {
  // kill, sigqueue, tgkill: another process (or this one) sent the signal,
  // and nothing here faulted, so nothing would fault again.
  if (info->si_code <= 0) removeTempFilesAndEnd(sig);
  if (isStackExhaustion(sig, info)) endForStackExhaustion();
  // A real fault: the instruction runs again on return and faults with the
  // default action, so the process ends as it would without the handler.
  tempFileRegistry().unlinkAll();
  restoreDefaultAction(sig);
}

void onEndingSignal(int sig) { removeTempFilesAndEnd(sig); }

// Installs `action` for `sig` unless the signal is ignored.
void installUnlessIgnored(int sig, struct sigaction& action) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  sigaction(sig, &action, nullptr);
}

// The fault handler's action as installFaultHandler made it, and what is
// installed so far.
struct sigaction faultAction {};
bool faultHandlerInstalled = false;
bool cleanupInstalled = false;

// The fault handler and its stack for SIGSEGV, the signal of a stack that
// could not grow. The other fault signals take the same action.
void installFaultHandler() {
  faultHandlerInstalled = true;
  stack_t stack{};
  stack.ss_sp = signalStack;
  stack.ss_size = sizeof signalStack;
  // Without a stack of its own, the handler runs on the process's stack.
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  faultAction.sa_sigaction = onFault;
  faultAction.sa_flags = SA_SIGINFO | onStack;
  faultAction.sa_mask = endingSignalSet();
  installUnlessIgnored(SIGSEGV, faultAction);
}

}  // namespace

void installInterruptCleanup() {
  cleanupInstalled = true;
  // While one of them is handled, the others wait; the process ends before
  // they could be delivered.
  struct sigaction ending {};
  ending.sa_handler = onEndingSignal;
  ending.sa_mask = endingSignalSet();
  for (const int sig : endingSignals) installUnlessIgnored(sig, ending);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installUnlessIgnored(sig, ending);
  installFaultHandler();
  for (const int sig : faultSignals) {
    if (sig != SIGSEGV) installUnlessIgnored(sig, faultAction);
  }
}

void prepareInterruptCleanup() {
  if (!cleanupInstalled) installInterruptCleanup();
}

void reportStackExhaustion(const char* text, std::size_t length, int exitCode,
                           std::uintptr_t stackTop) {
  // Until the fault handler is installed, nothing reads the record.
  if (!faultHandlerInstalled) {
    stackExhaustion = {text, length, exitCode, stackTop};
    installFaultHandler();
    return;
  }
  const EndingSignalsHeld held;
  stackExhaustion = {text, length, exitCode, stackTop};
}

EndingSignalsHeld::EndingSignalsHeld() { sigprocmask(SIG_BLOCK, &endingSignalSet(), &previous_); }

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace platform

// The running program. A file-size limit (ulimit -f) would end the process
// by SIGXFSZ at the write that crosses it, silently; ignored, that write
// fails, and the program says so as for a full disk. The handlers of the
// ending signals come with the first temporary file or status line.
PosixPlatform::PosixPlatform() : startMs_(platform::monotonicMs()) {
  std::signal(SIGXFSZ, SIG_IGN);
}
PosixPlatform::~PosixPlatform() = default;

namespace {

// The text as a UTF-8 locale writes it, and its line in English.
std::uint8_t stackExhaustionUtf8[1024];

}  // namespace

void PosixPlatform::reportStackExhaustion(const char* text, std::uint32_t length,
                                          std::string_view line, std::uint32_t exitCode) {
  std::size_t size = length;
  if (consoleIsUtf8() && std::size_t{3} * length + line.size() <= sizeof stackExhaustionUtf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    size = platform::consoleUtf8(bytes, length, 0, length, stackExhaustionUtf8);
    std::memcpy(stackExhaustionUtf8 + size, line.data(), line.size());
    size += line.size();
    text = reinterpret_cast<const char*>(stackExhaustionUtf8);
  }
  const char here = 0;
  platform::reportStackExhaustion(text, size, static_cast<int>(exitCode),
                                  reinterpret_cast<std::uintptr_t>(&here));
}

void PosixPlatform::endForLackOfMemory() { platform::endForStackExhaustion(); }

void PosixPlatform::fatalMessageWritten(std::uint32_t exitCode) {
  platform::noteFatalMessage(static_cast<int>(exitCode));
}

void PosixPlatform::removeTempFiles() {
  const platform::EndingSignalsHeld held;
  platform::tempFileRegistry().removeAll();
}

}  // namespace mirvo
