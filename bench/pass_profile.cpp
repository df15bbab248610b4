// Runs a sort and tells, phase by phase, where its time and its bytes went:
//
//   mirvo_bench_pass_profile COMMAND [ARG ...]
//
// runs COMMAND (standard input and output as given) and samples it every
// 20 ms until it ends: its user and system time (/proc/PID/stat), the bytes
// it read and wrote through system calls, the bytes it had to read from the
// disk, the bytes it dirtied in the page cache and the dirty bytes it
// dropped again before they were written (/proc/PID/io: rchar, wchar,
// read_bytes, write_bytes, cancelled_write_bytes), and the
// machine's dirty and writeback pages (/proc/meminfo) and pages written to
// disk (nr_written of /proc/vmstat, the whole machine's). The phase is read
// from the files the command holds open: the batches while no temporary
// input file (a name ending in "I.TMP") is open, merge pass k while the k-th
// such file is. One Markdown row a phase goes to standard error, after a
// line with the load and the steal time over the run. Exits with COMMAND's
// status (128 + the signal number when a signal ended it).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
  double user = 0, system = 0;  // seconds
  unsigned long long readBytes = 0, writtenBytes = 0, diskReadBytes = 0, dirtiedBytes = 0,
                     droppedBytes = 0;
  unsigned long long dirtyKiB = 0, writebackKiB = 0, pagesWritten = 0;
};

// The value after `key` in a file of "key value" lines.
unsigned long long fieldOf(const char* path, const char* key) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  unsigned long long value = 0;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, n) == 0) {
      value = std::strtoull(line + n, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

bool sampleOf(pid_t pid, Sample& s) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char text[1024];
  const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = 0;
  const char* p = std::strrchr(text, ')');  // the name may hold blanks
  if (p == nullptr) return false;
  unsigned long utime = 0, stime = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2) {
    return false;
  }
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  s.user = utime / tick;
  s.system = stime / tick;
  std::snprintf(path, sizeof path, "/proc/%ld/io", static_cast<long>(pid));
  s.readBytes = fieldOf(path, "rchar:");
  s.writtenBytes = fieldOf(path, "wchar:");
  s.diskReadBytes = fieldOf(path, "read_bytes:");
  s.dirtiedBytes = fieldOf(path, "write_bytes:");
  s.droppedBytes = fieldOf(path, "cancelled_write_bytes:");
  s.dirtyKiB = fieldOf("/proc/meminfo", "Dirty:");
  s.writebackKiB = fieldOf("/proc/meminfo", "Writeback:");
  s.pagesWritten = fieldOf("/proc/vmstat", "nr_written ");
  return true;
}

// The inode of the temporary input file that `pid` holds open, 0 for none.
unsigned long long tempInputInode(pid_t pid) {
  char dirPath[64];
  std::snprintf(dirPath, sizeof dirPath, "/proc/%ld/fd", static_cast<long>(pid));
  DIR* dir = opendir(dirPath);
  if (dir == nullptr) return 0;
  unsigned long long inode = 0;
  while (dirent* e = readdir(dir)) {
    const std::string fd = std::string(dirPath) + "/" + e->d_name;
    char target[4096];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n < 5) continue;
    target[n] = 0;
    if (std::strcmp(target + n - 5, "I.TMP") != 0) continue;
    struct stat st {};
    if (stat(fd.c_str(), &st) == 0) inode = st.st_ino;
  }
  closedir(dir);
  return inode;
}

struct CpuTimes {
  unsigned long long total = 0, steal = 0;
};

CpuTimes cpuTimes() {
  CpuTimes t;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (f == nullptr) return t;
  unsigned long long v[8] = {};
  if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                  &v[4], &v[5], &v[6], &v[7]) == 8) {
    for (unsigned long long x : v) t.total += x;
    t.steal = v[7];
  }
  std::fclose(f);
  return t;
}

struct Phase {
  std::string name;
  double start = 0, end = 0;
  Sample first, last;
  unsigned long long peakDirtyKiB = 0, peakWritebackKiB = 0;
};

double mib(unsigned long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: mirvo_bench_pass_profile COMMAND [ARG ...]\n", stderr);
    return 2;
  }
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  const CpuTimes cpuBefore = cpuTimes();
  Sample start;  // the process's counts start at 0, the machine's here
  start.pagesWritten = fieldOf("/proc/vmstat", "nr_written ");
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "mirvo_bench_pass_profile: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "mirvo_bench_pass_profile: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  const auto now = [&t0] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<Phase> phases;
  unsigned long long inode = 0;
  for (;;) {
    siginfo_t info{};
    // The child's /proc entries stay readable until it is reaped.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
        errno != EINTR) {
      break;
    }
    const bool ended = info.si_pid == child;
    Sample s;
    if (!sampleOf(child, s)) break;
    // Between two passes no input file is open for a moment: that belongs
    // to the pass before.
    const unsigned long long open = ended ? 0 : tempInputInode(child);
    const unsigned long long current = open == 0 && !phases.empty() ? inode : open;
    if (phases.empty() || current != inode) {
      if (!phases.empty()) phases.back().end = now();
      Phase p;
      p.name = current == 0 ? "batches" : "pass " + std::to_string(phases.size());
      p.start = now();
      p.first = phases.empty() ? start : phases.back().last;
      phases.push_back(p);
      inode = current;
    }
    Phase& p = phases.back();
    p.last = s;
    p.end = now();
    if (s.dirtyKiB > p.peakDirtyKiB) p.peakDirtyKiB = s.dirtyKiB;
    if (s.writebackKiB > p.peakWritebackKiB) p.peakWritebackKiB = s.writebackKiB;
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const CpuTimes cpuAfter = cpuTimes();
  const double steal = cpuAfter.total > cpuBefore.total
                           ? 100.0 * static_cast<double>(cpuAfter.steal - cpuBefore.steal) /
                                 static_cast<double>(cpuAfter.total - cpuBefore.total)
                           : 0.0;
  std::fprintf(stderr, "load %.2f, steal %.1f %%, %.3f s\n", load, steal, now());
  std::fputs(
      "| phase | wall s | user s | system s | waiting s | read MiB | written MiB | read from disk "
      "MiB | "
      "dirtied MiB | "
      "dropped dirty MiB | peak Dirty MiB | peak Writeback MiB | machine's pages to disk MiB |\n"
      "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: "
      "|\n",
      stderr);
  for (const Phase& p : phases) {
    const double wall = p.end - p.start;
    const double user = p.last.user - p.first.user;
    const double system = p.last.system - p.first.system;
    const double waiting = wall - user - system > 0 ? wall - user - system : 0;
    const unsigned long long pages = p.last.pagesWritten - p.first.pagesWritten;
    std::fprintf(
        stderr,
        "| %s | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | "
        "%.0f |\n",
        p.name.c_str(), wall, user, system, waiting, mib(p.last.readBytes - p.first.readBytes),
        mib(p.last.writtenBytes - p.first.writtenBytes),
        mib(p.last.diskReadBytes - p.first.diskReadBytes),
        mib(p.last.dirtiedBytes - p.first.dirtiedBytes),
        mib(p.last.droppedBytes - p.first.droppedBytes), p.peakDirtyKiB / 1024.0,
        p.peakWritebackKiB / 1024.0, mib(pages * 4096));
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
