// Reads of a file until the count or the end of the file.
//
// One read of the system may give fewer bytes than asked without being at
// the end: Linux hands out at most 2147479552 bytes per read(2). The program
// takes a short count from a file for its end, so the layer reads a
// regular file again until it has the count or meets the end; a pipe or a
// terminal gives what it has, as one read does.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace mirvo::platform {

// The most bytes one read(2) gives on Linux, whatever was asked.
inline constexpr std::uint32_t largestSystemRead = 2147479552u;

// A pipe hands over at most what its buffer holds, 64 KiB unless it was
// grown, so the program writing into it and the sort take turns every
// 64 KiB. The buffer of standard input's pipe is grown to 1 MiB, the most an
// unprivileged process may ask for by default (fs.pipe-max-size), before
// the first read. Growing is a wish: a system that refuses it leaves the
// pipe as it was, and a descriptor that is no pipe is left alone.
inline constexpr int grownPipeSize = 1 << 20;
void growPipe(int fd);

// `readOnce(target, count, &got)` is one read of the system, giving an
// ApiRet; `isRegularFile()` is asked only when a read was short.
template <typename ReadOnce, typename IsRegularFile>
ApiRet readUntilCountOrEnd(ReadOnce&& readOnce, IsRegularFile&& isRegularFile, void* buffer,
                           std::uint32_t count, std::uint32_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t n = 0;
  ApiRet rc = readOnce(bytes, count, &n);
  std::uint32_t done = rc == noError ? n : 0;
  if (rc == noError && n != 0 && done < count && isRegularFile()) {
    do {
      rc = readOnce(bytes + done, count - done, &n);
      if (rc == noError) done += n;
    } while (rc == noError && n != 0 && done < count);
  }
  *got = done;
  return rc;
}

}  // namespace mirvo::platform
