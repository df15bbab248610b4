// Runs the built binary in a child process with given arguments, input,
// environment and working directory, and collects what it leaves.
#include "support/run_binary.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace mirvo::test {

namespace {
// A child that stops reading early must not end the test process.
const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  // The returned value only serves to have this run during static initialization. From then on, a
  // write to a pipe without a reader fails with EPIPE instead of raising the signal.
  return true;
}();

// A pseudo-terminal whose slave side passes bytes unchanged, so that what
// the program writes to it arrives at the master exactly as written.
struct Terminal {
  int master = -1;
  int slave = -1;
};

// The slave can be opened only after `grantpt` and `unlockpt` on the master. O_NOCTTY keeps the
// terminal from becoming the controlling terminal of the test process. The caller owns both
// descriptors.
Terminal openRawTerminal() {
  Terminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
    throw std::runtime_error("posix_openpt");
  }
  const char* name = ptsname(t.master);
  if (name == nullptr) throw std::runtime_error("ptsname");
  t.slave = open(name, O_RDWR | O_NOCTTY);
  if (t.slave < 0) throw std::runtime_error("open pty slave");
  termios mode{};
  if (tcgetattr(t.slave, &mode) == 0) {
    // Raw mode turns off output processing, which would otherwise send each LF to the master as CR
    // LF.
    cfmakeraw(&mode);
    tcsetattr(t.slave, TCSANOW, &mode);
  }
  return t;
}
}  // namespace

std::string binaryPath() { return MIRVO_BINARY; }

// Compiled into a scratch directory and renamed into place, so that test
// processes running at the same time never see half a locale: the first
// rename wins, and the others find its result.
std::string compiledUtf8Locale(const std::string& languageTerritory) {
  const std::string directory =
      std::filesystem::path(binaryPath()).parent_path().string() + "/test-locales";
  const std::string name = languageTerritory + ".UTF-8";
  const auto made = [&] {
    return std::filesystem::exists(directory + "/" + name + "/LC_CTYPE") ? directory : "";
  };
  if (!made().empty()) return directory;
  std::filesystem::create_directories(directory);
  const std::string scratch = makeTempDirectory();
  const std::string command = "localedef -i " + languageTerritory + " -f UTF-8 " + scratch + "/" +
                              name + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The compiled file decides, not the exit status, because localedef may report a failure status
  // for mere warnings. A status of -1 means that no command could be started.
  if (status != -1 && std::filesystem::exists(scratch + "/" + name + "/LC_CTYPE")) {
    std::error_code ignored;
    // A rename onto another process's finished locale fails because that directory is not empty.
    // The error is ignored, and `made` then looks for whichever result is in place; an empty
    // string tells the caller that there is none.
    std::filesystem::rename(scratch + "/" + name, directory + "/" + name, ignored);
  }
  std::filesystem::remove_all(scratch);
  return made();
}

// `mkdtemp` writes the unique name over the six X characters, so it needs the string's own buffer.
// The caller has to remove the directory.
std::string makeTempDirectory() {
  std::string base = "/tmp/mirvo-e2e-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return base;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// The order is whatever `readdir` gives, so a test that compares several names has to sort them. A
// directory that cannot be opened gives an empty list.
std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

std::string tempFileName(int processId, char kind) {
  char name[16];
  // The process id is reduced to at most five digits: 70000 becomes 4464 and gives "MV04464"
  // before the kind. The name has 12 characters, which fits the buffer with its end.
  std::snprintf(name, sizeof name, "MV%05d%c.TMP", processId % 65536, kind);
  return name;
}

// `lstat` reports a symbolic link itself, not its target. The mask keeps the permission bits with
// set-user-ID, set-group-ID and sticky, and -1 means that the path could not be examined.
int fileMode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

namespace {

// Appends "<prefix>n<suffix>\n" for n from 0 to `count` - 1, in the byte
// order of the lines, without comparing them: the numbers in the order of
// their digits, each before the numbers that begin with it (a suffix that
// starts below '0', or none) or after them (one that starts above '9').
void appendInByteOrder(std::string& out, std::size_t count, const std::string& prefix,
                       const std::string& suffix) {
  const bool numberFirst = suffix.empty() || static_cast<unsigned char>(suffix[0]) < '0';
  const auto visit = [&](const auto& self, std::size_t n) -> void {
    if (n >= count) return;
    const std::string line = prefix + std::to_string(n) + suffix + "\n";
    if (numberFirst) out += line;
    // No number but 0 itself begins with 0.
    for (std::size_t digit = 0; n != 0 && digit < 10; ++digit) self(self, n * 10 + digit);
    if (!numberFirst) out += line;
  };
  for (std::size_t first = 0; first < 10; ++first) visit(visit, first);
}

}  // namespace

// Made once for each count, prefix and suffix: several tests of a program
// sort the same lines.
const Lines& numberedLines(std::size_t count, const std::string& prefix,
                           const std::string& suffix) {
  static std::map<std::tuple<std::size_t, std::string, std::string>, Lines> made;
  const auto key = std::make_tuple(count, prefix, suffix);
  if (const auto it = made.find(key); it != made.end()) return it->second;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(prefix + std::to_string((i * 7919) % count) + suffix);
  }
  Lines result;
  for (const std::string& line : lines) result.input += line + "\n";
  // 7919 is prime: unless it divides the count, the lines are those of
  // every number below the count, whose order needs no sort.
  const bool digitAfterNumber =
      !suffix.empty() && suffix[0] >= '0' && static_cast<unsigned char>(suffix[0]) <= '9';
  if (count % 7919 != 0 && !digitAfterNumber) {
    appendInByteOrder(result.sorted, count, prefix, suffix);
  } else {
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) result.sorted += line + "\n";
  }
  return made.emplace(key, std::move(result)).first->second;
}

const Lines& inputOfRuns(std::size_t runs) { return numberedLines(runs * 4000, "entry ", ""); }

RunResult runMirvo(const RunSpec& job) {
  RunResult result;
  result.workingDirectory =
      job.workingDirectory.empty() ? makeTempDirectory() : job.workingDirectory;
  // The input file is opened here and shared with the child, so that its
  // offset afterwards tells how much the child read.
  std::string inputDirectory;
  int inputFd = -1;
  int inPipe[2] = {-1, -1};
  if (job.inputFromFile) {
    inputDirectory = makeTempDirectory();
    writeFile(inputDirectory + "/input", job.input);
    inputFd = open((inputDirectory + "/input").c_str(), O_RDONLY);
    if (inputFd < 0) throw std::runtime_error("open input");
  } else if (job.inputEndsInReset) {
    // The byte that the child's end sends is never read: closing this end
    // with it unread resets the connection.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe) != 0 ||
        write(inPipe[0], "x", 1) != 1) {
      throw std::runtime_error("socketpair");
    }
  } else if (pipe(inPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  Terminal terminal;
  if (job.errorToTerminal) terminal = openRawTerminal();

  // Spawned, not forked: a copy of the test process's address space, which
  // under the sanitizers is large, costs more than the rest of a short run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (job.inputFromFile) {
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_addclose(&actions, inputFd);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_addclose(&actions, inPipe[0]);
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
  }
  if (job.outputPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, job.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (job.errorToTerminal) {
    posix_spawn_file_actions_adddup2(&actions, terminal.slave, 2);
    posix_spawn_file_actions_addclose(&actions, terminal.slave);
    posix_spawn_file_actions_addclose(&actions, terminal.master);
  } else {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  }
  for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  posix_spawn_file_actions_addchdir_np(&actions, result.workingDirectory.c_str());
  // A child that stops reading early must not end the test process, which
  // ignores SIGPIPE: the program starts with the default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // A clean environment, but for the search path, the binary and the job's.
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/bin:/bin"}, {"MIRVO", job.program.empty() ? binaryPath() : job.program}};
  for (const auto& [name, value] : job.env) environment[name] = value;
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  const std::string program = !job.shell.empty()    ? "/bin/sh"
                              : job.program.empty() ? binaryPath()
                                                    : job.program;
  // The job's own strings, which exec only reads: some tests pass a hundred
  // thousand arguments.
  const auto pointer = [](const std::string& text) { return const_cast<char*>(text.c_str()); };
  static const std::string sh = "sh";
  static const std::string command = "-c";
  std::vector<char*> argv;
  if (!job.shell.empty()) {
    argv = {pointer(sh), pointer(command), pointer(job.shell)};
  } else {
    argv.push_back(pointer(program));
    for (const std::string& argument : job.args) argv.push_back(pointer(argument));
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    // As a shell reports a program it cannot start.
    for (const int fd : {inputFd, inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0],
                         errPipe[1], terminal.master, terminal.slave}) {
      if (fd >= 0) close(fd);
    }
    if (job.workingDirectory.empty()) rmdir(result.workingDirectory.c_str());
    if (job.inputFromFile) std::filesystem::remove_all(inputDirectory);
    result.exitCode = 127;
    return result;
  }
  result.processId = static_cast<int>(child);
  close(outPipe[1]);
  close(errPipe[1]);
  int errFd = errPipe[0];
  if (job.errorToTerminal) {
    close(terminal.slave);
    close(errPipe[0]);
    errFd = terminal.master;
  }
  std::size_t written = 0;
  if (!job.inputFromFile) fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  int inFd = job.inputFromFile ? -1 : inPipe[1];
  if (inFd >= 0 && job.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  // How much of the input may be written by now: all of it, or while its
  // rest is held, what has been given of it.
  const bool holdsInput = inFd >= 0 && !job.errorAwaited.empty();
  std::size_t inputGiven =
      holdsInput ? std::min(job.inputHeldFrom, job.input.size()) : job.input.size();
  constexpr std::size_t inputPiece = 4096;
  constexpr auto pieceInterval = std::chrono::milliseconds(10);
  auto lastPiece = std::chrono::steady_clock::now();
  bool awaiting = holdsInput;
  bool outOpen = true;
  bool errOpen = true;
  bool holding = static_cast<bool>(job.whileOutputHeld);
  char buffer[65536];
  while (outOpen || errOpen) {
    if (awaiting && result.err.find(job.errorAwaited) != std::string::npos) {
      awaiting = false;
      if (job.whenErrorShows) {
        job.whenErrorShows(static_cast<int>(child));
      } else {
        inputGiven = job.input.size();
      }
    }
    if (holding) {
      int waiting = 0;
      pollfd out{outPipe[0], 0, 0};
      if ((ioctl(outPipe[0], FIONREAD, &waiting) == 0 && waiting >= 65536) ||
          (poll(&out, 1, 0) == 1 && (out.revents & POLLHUP) != 0)) {
        holding = false;
        job.whileOutputHeld(static_cast<int>(child));
      }
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen && !holding) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errFd, POLLIN, 0};
    const bool inputWaiting = inFd >= 0 && written < inputGiven;
    if (inputWaiting) fds[n++] = {inFd, POLLOUT, 0};
    const int timeout = holding || awaiting ? 10 : -1;
    const int ready = poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0) continue;
    if (awaiting && !inputWaiting &&
        std::chrono::steady_clock::now() - lastPiece >= pieceInterval) {
      inputGiven = std::min(job.input.size(), inputGiven + inputPiece);
      lastPiece = std::chrono::steady_clock::now();
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = write(inFd, job.input.data() + written, inputGiven - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN) || written == job.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // A terminal master reports the end as EIO once every slave is closed.
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r <= 0) {
        if (fds[i].fd == outPipe[0])
          outOpen = false;
        else
          errOpen = false;
        continue;
      }
      (fds[i].fd == outPipe[0] ? result.out : result.err)
          .append(buffer, static_cast<std::size_t>(r));
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errFd);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A fresh working directory that the run left empty has nothing to show.
  if (job.workingDirectory.empty()) rmdir(result.workingDirectory.c_str());
  if (job.inputFromFile) {
    const off_t offset = lseek(inputFd, 0, SEEK_CUR);
    result.inputConsumed = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    close(inputFd);
    std::error_code ignored;
    std::filesystem::remove_all(inputDirectory, ignored);
  } else {
    int unread = 0;
    if (ioctl(inPipe[0], FIONREAD, &unread) != 0) unread = 0;
    result.inputConsumed = written - static_cast<std::size_t>(unread);
    close(inPipe[0]);
  }
  return result;
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string joined;
  for (const std::string& line : lines) joined += line + lineEnd;
  return joined;
}

// Text after the last line end is dropped: "a\nb\nc" gives "a" and "b". `lineEnd` must not be
// empty, since the search would then find the same place again without end.
std::vector<std::string> splitLines(const std::string& text, const std::string& lineEnd) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find(lineEnd); end != std::string::npos;
       end = text.find(lineEnd, start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  return lines;
}

void fromFileAndPipe(const std::string& name, const std::function<void(bool fromFile)>& body) {
  for (const bool fromFile : {true, false}) {
    // The trace adds the name and the kind of input to each failure reported inside `body`.
    SCOPED_TRACE(name + (fromFile ? " (file)" : " (pipe)"));
    body(fromFile);
  }
}

void expectResult(const RunResult& result, const Expected& expected) {
  // A long output that differs is shown by its size, not byte by byte.
  if (expected.out.size() <= 4096) {
    EXPECT_EQ(result.out, expected.out);
  } else {
    EXPECT_TRUE(result.out == expected.out)
        << "output of " << result.out.size() << " bytes, expected " << expected.out.size();
  }
  EXPECT_EQ(result.err, expected.err);
  EXPECT_EQ(result.exitCode, expected.exitCode);
  // The consumed count is compared only when the test states one.
  if (expected.inputConsumed) {
    EXPECT_EQ(result.inputConsumed, *expected.inputConsumed);
  }
}

// The job is taken by value because each pass sets `inputFromFile`, whatever the caller put there.
// A working directory given in the job is used by both runs, so the second one finds what the
// first left.
void expectFromFileAndPipe(const std::string& name, RunSpec job, const Expected& expected) {
  fromFileAndPipe(name, [&](bool fromFile) {
    job.inputFromFile = fromFile;
    expectResult(runMirvo(job), expected);
  });
}

}  // namespace mirvo::test
