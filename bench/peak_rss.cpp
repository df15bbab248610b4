// Runs a command and reports its peak resident set size, for machines
// without GNU time:
//
//   mirvo_bench_peak_rss FILE COMMAND [ARG ...]
//
// writes the largest resident set size of COMMAND and its waited-for
// children, in KiB (what GNU time prints for %M), to FILE, and exits with
// the status of COMMAND (128 + the signal number when a signal ended it).
// When MIRVO_BENCH_IO names a file, the bytes that COMMAND and its
// waited-for children read and wrote through system calls (`rchar` and
// `wchar` of /proc/PID/io, taken before the command is reaped) go there as
// one line "READ WRITTEN".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: mirvo_bench_peak_rss FILE COMMAND [ARG ...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "mirvo_bench_peak_rss: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "mirvo_bench_peak_rss: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  const char* ioFile = std::getenv("MIRVO_BENCH_IO");
  if (ioFile != nullptr && *ioFile != 0) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    unsigned long long read = 0;
    unsigned long long written = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/io", static_cast<long>(child));
    if (std::FILE* io = std::fopen(path, "r")) {
      char line[128];
      while (std::fgets(line, sizeof line, io) != nullptr) {
        std::sscanf(line, "rchar: %llu", &read);
        std::sscanf(line, "wchar: %llu", &written);
      }
      std::fclose(io);
    }
    std::FILE* out = std::fopen(ioFile, "w");
    if (out == nullptr || std::fprintf(out, "%llu %llu\n", read, written) < 0 ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "mirvo_bench_peak_rss: cannot write %s\n", ioFile);
      return 2;
    }
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "mirvo_bench_peak_rss: wait: %s\n", std::strerror(errno));
      return 2;
    }
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(out) != 0) {
    std::fprintf(stderr, "mirvo_bench_peak_rss: cannot write %s\n", argv[1]);
    return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
