// Runs the built binary in a child process with given arguments, input,
// environment and working directory, and collects what it leaves.
#include "support/run_binary.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mirvo::test {

namespace {
// A child that stops reading early must not end the test process.
const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace

std::string binaryPath() { return MIRVO_BINARY; }

std::string makeTempDirectory() {
  std::string base = "/tmp/mirvo-e2e-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return base;
}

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

RunResult runMirvo(const RunSpec& spec) {
  RunResult result;
  result.workingDirectory =
      spec.workingDirectory.empty() ? makeTempDirectory() : spec.workingDirectory;
  std::string inputFile;
  int inPipe[2] = {-1, -1};
  if (spec.inputFromFile) {
    const std::string dir = makeTempDirectory();
    inputFile = dir + "/input";
    writeFile(inputFile, spec.input);
  } else if (pipe(inPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");

  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (spec.inputFromFile) {
      const int fd = open(inputFile.c_str(), O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(inPipe[0], 0);
      close(inPipe[0]);
      close(inPipe[1]);
    }
    if (spec.outputPath.empty()) {
      dup2(outPipe[1], 1);
    } else {
      const int fd = open(spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      close(fd);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    if (chdir(result.workingDirectory.c_str()) != 0) _exit(126);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("MIRVO", (spec.program.empty() ? binaryPath() : spec.program).c_str(), 1);
    for (const auto& [name, value] : spec.env) setenv(name.c_str(), value.c_str(), 1);
    if (!spec.shell.empty()) {
      execl("/bin/sh", "sh", "-c", spec.shell.c_str(), static_cast<char*>(nullptr));
    } else {
      const std::string program = spec.program.empty() ? binaryPath() : spec.program;
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
    }
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  std::size_t written = 0;
  if (!spec.inputFromFile) {
    close(inPipe[0]);
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  int inFd = spec.inputFromFile ? -1 : inPipe[1];
  if (inFd >= 0 && spec.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true;
  bool errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = write(inFd, spec.input.data() + written, spec.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == spec.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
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
  close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace mirvo::test
