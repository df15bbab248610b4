// End-to-end: a sort through runs that a signal ends. Every signal whose
// default action ends the process, the fault signals sent by another
// process included, while the runs are being written and while the last
// pass writes standard output, removes the temporary files and ends the
// process by that same signal; a signal that was ignored at start stays
// ignored, and the sort completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

// Every signal whose default action ends the process, with or without a
// core dump: the real-time ones too.
const std::vector<int>& endingSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> list = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS,
                             SIGIO,   SIGPWR,  SIGSTKFLT, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
    return list;
  }();
  return signals;
}

// Ten batches in the smallest work area, whose input buffer takes 128 KiB.
const Lines& manyRuns() { return inputOfRuns(10); }

// The binary running with standard input from `inputPath` or, when that is
// empty, from a pipe the test writes, and standard output into a pipe that
// the test reads only when it wants to.
struct Running {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

Running start(const std::string& tmp, const std::string& inputPath, int ignoredSignal) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  const int inputFile = inputPath.empty() ? -1 : open(inputPath.c_str(), O_RDONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputPath.empty() ? in[0] : inputFile, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  for (const int fd : {in[0], in[1], out[0], out[1], inputFile}) {
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
  // The test process ignores SIGPIPE; the program starts with the defaults
  // but for `ignoredSignal`, which a signal ignored at exec stays, and
  // without the core files that SIGQUIT and the faults would leave, a
  // limit the test process holds while it starts the program.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : endingSignals()) {
    if (sig != ignoredSignal) sigaddset(&defaults, sig);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  struct sigaction before {};
  if (ignoredSignal != 0) sigaction(ignoredSignal, &ignoring, &before);
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  const rlimit noCore{0, core.rlim_max};
  setrlimit(RLIMIT_CORE, &noCore);
  const std::string program = binaryPath();
  const std::string tmpSetting = "TMP=" + tmp;
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/U"),
                        const_cast<char*>("/A"), const_cast<char*>("/M100k"), nullptr};
  char* const envp[] = {const_cast<char*>(tmpSetting.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp);
  setrlimit(RLIMIT_CORE, &core);
  if (ignoredSignal != 0) sigaction(ignoredSignal, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(spawned)));
  if (inputFile >= 0) close(inputFile);
  close(in[0]);
  close(out[1]);
  Running r;
  r.pid = child;
  r.output = out[0];
  if (inputPath.empty()) {
    r.input = in[1];
  } else {
    close(in[1]);
  }
  return r;
}

// Waits until `ready` holds, looking each millisecond, for at most ten
// seconds.
bool waitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 10000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::size_t bytesWaiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
}

// The phase in which the signal comes.
enum class Phase { writingRuns, lastPass };

// Starts the sort, brings it into `phase` with its temporary file on disk,
// sends `sig`, and gives the wait status. The rest of the output is read
// afterwards into `output`.
int interrupt(const ScratchDirectory& scratch, Phase phase, int sig, int ignoredSignal,
              std::string* output) {
  const std::string tmp = scratch.sub("tmp");
  std::string inputPath;
  if (phase == Phase::lastPass) {
    inputPath = scratch.path() + "/input";
    writeFile(inputPath, manyRuns().input);
  }
  const Running r = start(tmp, inputPath, ignoredSignal);
  const std::string tempOut = tmp + "/" + tempFileName(r.pid, 'O');
  const std::string tempIn = tmp + "/" + tempFileName(r.pid, 'I');
  const std::string& data = manyRuns().input;
  std::size_t sent = 0;
  if (phase == Phase::writingRuns) {
    // More than one input buffer: the first run is written, and the
    // program waits for more input.
    sent = data.size() / 2;
    EXPECT_EQ(write(r.input, data.data(), sent), static_cast<ssize_t>(sent));
    EXPECT_TRUE(waitFor([&] { return exists(tempOut); }));
  } else {
    // The last pass has filled the pipe and waits for the reader.
    EXPECT_TRUE(waitFor([&] { return bytesWaiting(r.output) >= 65536; }));
    EXPECT_TRUE(exists(tempIn));
  }
  kill(r.pid, sig);
  if (r.input >= 0) {
    // An ignored signal changes nothing: the rest of the input completes
    // the sort.
    if (sig == ignoredSignal) {
      EXPECT_EQ(write(r.input, data.data() + sent, data.size() - sent),
                static_cast<ssize_t>(data.size() - sent));
    }
    close(r.input);
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(r.output, buffer, sizeof buffer)) > 0) {
    output->append(buffer, static_cast<std::size_t>(n));
  }
  close(r.output);
  int status = 0;
  waitpid(r.pid, &status, 0);
  return status;
}

TEST(EndToEndInterruption, EndingSignalRemovesTheTemporaryFiles) {
  for (const Phase phase : {Phase::writingRuns, Phase::lastPass}) {
    for (const int sig : endingSignals()) {
      SCOPED_TRACE(std::string(phase == Phase::writingRuns ? "writing runs, " : "last pass, ") +
                   strsignal(sig));
      ScratchDirectory scratch;
      std::string output;
      const int status = interrupt(scratch, phase, sig, 0, &output);
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
    }
  }
}

TEST(EndToEndInterruption, SignalIgnoredAtStartStaysIgnored) {
  for (const int sig : {SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGABRT, SIGIO, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDirectory scratch;
    std::string output;
    const int status = interrupt(scratch, Phase::writingRuns, sig, sig, &output);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sameOutput(output, manyRuns().sorted));
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
  }
}

}  // namespace
}  // namespace mirvo::test
