// The running process on Linux: the system values, memory, the end of the
// process, its id, the environment, and the program's path and command
// line.
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_common.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/temp_directory.h"

namespace mirvo {

// ---- System values and memory ---------------------------------------------

ApiRet PosixPlatform::DosQuerySysInfo(SystemValues& values) {
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = sysconf(_SC_PHYS_PAGES);
  if (page <= 0 || pages <= 0) return errorGeneral;
  values = SystemValues{};
  values.values[1] = PATH_MAX;
  values.values[10] = static_cast<std::uint64_t>(page);
  // The version of the system whose services this layer gives, numbered
  // as that system numbers its last level (20.45): newer than the 2.10 that
  // the program's start-up asks for.
  values.values[11] = 20;
  values.values[12] = 45;
  values.values[17] = static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(pages);
  return noError;
}

ApiRet PosixPlatform::DosAllocMem(void** base, std::uint32_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return platform::fromErrno(errno);
  *base = block;
  return noError;
}

void PosixPlatform::DosFreeMem(void* base, std::uint32_t size) { munmap(base, size); }

void PosixPlatform::DosExit(std::uint32_t exitCode) {
  eraseProgress();
  _exit(static_cast<int>(exitCode));
}

// ---- Environment ----------------------------------------------------------

ApiRet PosixPlatform::DosGetInfoBlocks(std::uint32_t* processId) {
  *processId = static_cast<std::uint32_t>(getpid());
  return noError;
}

// TMP as the program asks it gives the temporary directory of
// platform::temporaryDirectory; every other name as the environment has it.
ApiRet PosixPlatform::DosScanEnv(const char* name, const char** value) {
  const char* found = std::getenv(name);
  if (std::strcmp(name, "TMP") == 0)
    found = platform::temporaryDirectory(found, std::getenv("TMPDIR"));
  if (found == nullptr) return errorEnvVarNotFound;
  *value = found;
  return noError;
}

// ---- The command line -----------------------------------------------------

std::optional<std::string_view> programPath(std::span<char> buffer, const char* link) {
  const ssize_t n = readlink(link, buffer.data(), buffer.size());
  // A result that fills the buffer may have been cut.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(n));
}

// Taken in one piece of the exact size, so that a lack of memory shows at
// that one place (as std::bad_alloc).
std::string linuxCommandLine(int argc, char** argv) {
  char path[PATH_MAX];
  std::string_view program;
  if (const std::optional<std::string_view> self = programPath(path))
    program = *self;
  else if (argc > 0 && argv[0] != nullptr)
    program = argv[0];
  std::size_t size = program.size() + 2;
  for (int i = 1; i < argc; ++i) size += std::strlen(argv[i]) + (i > 1 ? 1 : 0);
  std::string line;
  line.reserve(size);
  line += program;
  line.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  line.push_back('\0');
  return line;
}

}  // namespace mirvo
