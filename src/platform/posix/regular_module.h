// Loading a shared module only when it is a regular file.
//
// The loader opens what it is given and waits on a FIFO, or reads a
// device, for as long as that takes. The national-language module is
// therefore opened first without waiting, checked to be a regular file,
// and loaded through that open handle (/proc/self/fd), so that nothing can
// be swapped in between the check and the load; where /proc is not mounted
// the path itself is loaded right after the check.
#pragma once

namespace mirvo::platform {

struct ModuleLoad {
  void* handle = nullptr;
  // When the file was there and could not be loaded: the loader's reason
  // (dlerror), valid until the next call of the loader; else nullptr.
  const char* reason = nullptr;
};

// Loads `path` with RTLD_NOW | RTLD_LOCAL when it is a regular file; no
// handle and no reason when it is missing or of another kind.
ModuleLoad loadRegularModule(const char* path);

}  // namespace mirvo::platform
