// Loading a shared module only when it is a regular file (regular_module.h).
#include "platform/posix/regular_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace mirvo::platform {

ModuleLoad loadRegularModule(const char* path) {
  ModuleLoad load;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return load;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return load;
  }
  // The open handle's own name, when it leads to the file checked.
  char byHandle[32];
  std::snprintf(byHandle, sizeof byHandle, "/proc/self/fd/%d", fd);
  struct stat there {};
  const bool viaHandle =
      stat(byHandle, &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino;
  load.handle = dlopen(viaHandle ? byHandle : path, RTLD_NOW | RTLD_LOCAL);
  if (load.handle == nullptr) load.reason = dlerror();
  close(fd);
  return load;
}

}  // namespace mirvo::platform
