// The temporary files of this process, and their removal on an ending
// signal.
#include "platform/posix/temp_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/posix/progress_line.h"

namespace mirvo::platform {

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

TempFileRegistry registry;

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : endingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  for (const int sig : faultSignals) sigaddset(&set, sig);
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
  registry.unlinkAll();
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
// The fault handler's own stack: the one that could not grow has no room.
alignas(16) char signalStack[65536];

bool isStackExhaustion(int sig, const siginfo_t* info) {
  if (sig != SIGSEGV || stackExhaustion.text == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t top = stackExhaustion.stackTop;
  return address < top && top - address < (std::uintptr_t{64} << 20);
}

void onFault(int sig, siginfo_t* info, void*) {
  // kill, sigqueue, tgkill: another process (or this one) sent the signal,
  // and nothing here faulted, so nothing would fault again.
  if (info->si_code <= 0) removeTempFilesAndEnd(sig);
  if (isStackExhaustion(sig, info)) {
    eraseStatusLine();
    const ssize_t ignored = write(2, stackExhaustion.text, stackExhaustion.length);
    static_cast<void>(ignored);
    registry.unlinkAll();
    _exit(stackExhaustion.exitCode);
  }
  // A real fault: the instruction runs again on return and faults with the
  // default action, so the process ends as it would without the handler.
  registry.unlinkAll();
  restoreDefaultAction(sig);
}

void onEndingSignal(int sig) { removeTempFilesAndEnd(sig); }

// Installs `action` for `sig` unless the signal is ignored.
void installUnlessIgnored(int sig, struct sigaction& action) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  sigaction(sig, &action, nullptr);
}

}  // namespace

bool TempFileRegistry::add(const char* path, int fd) {
  const std::size_t length = std::strlen(path);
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
  entry.used = 0;
  if (entry.keeper >= 0) close(entry.keeper);
  entry.keeper = -1;
}

bool TempFileRegistry::isAt(const Entry& entry, const char* path) {
  if (entry.keeper < 0) return true;
  struct stat kept {};
  struct stat there {};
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
  return const_cast<Entry*>(std::as_const(*this).find(path));
}

void TempFileRegistry::renamed(const char* oldPath, const char* newPath) {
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
    if (isAt(entry, entry.path)) unlink(entry.path);
    release(entry);
  }
}

void installInterruptCleanup() {
  // While one of them is handled, the others wait; the process ends before
  // they could be delivered.
  struct sigaction ending {};
  ending.sa_handler = onEndingSignal;
  ending.sa_mask = endingSignalSet();
  for (const int sig : endingSignals) installUnlessIgnored(sig, ending);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installUnlessIgnored(sig, ending);

  stack_t stack{};
  stack.ss_sp = signalStack;
  stack.ss_size = sizeof signalStack;
  // Without a stack of its own, the handler runs on the process's stack.
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  struct sigaction fault {};
  fault.sa_sigaction = onFault;
  fault.sa_flags = SA_SIGINFO | onStack;
  fault.sa_mask = endingSignalSet();
  for (const int sig : faultSignals) installUnlessIgnored(sig, fault);
}

void reportStackExhaustion(const char* text, std::size_t length, int exitCode,
                           std::uintptr_t stackTop) {
  const EndingSignalsHeld held;
  stackExhaustion = {text, length, exitCode, stackTop};
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = endingSignalSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace mirvo::platform
