// Runs a command and reports its peak resident set size, for machines
// without GNU time:
//
//   mirvo_bench_peak_rss FILE COMMAND [ARG ...]
//
// writes the largest resident set size of COMMAND and its waited-for
// children, in KiB (what GNU time prints for %M), to FILE, and exits with
// the status of COMMAND (128 + the signal number when a signal ended it).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
