// Where the temporary files go.
//
// The program asks for TMP; Linux programs name the same setting TMPDIR,
// which stands in when TMP is not set at all, and put their temporary files
// in /tmp when it is not set or empty, never in the current directory (which
// may be read-only, or the user's work). A set but empty TMP still means
// the current directory. A directory too long for the temporary names (the
// name buffer holds it, a slash, the 12-character name and a NUL) is one the
// program ignores, so it counts as not set here: the files then go where an
// unset TMP sends them, and not into the current directory.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstring>

namespace mirvo::platform {

// The longest directory that the temporary names still fit behind.
inline constexpr std::size_t longestTempDirectory = PATH_MAX - 14;

// The directory for the values of TMP and TMPDIR (nullptr: not set).
inline const char* temporaryDirectory(const char* tmp, const char* tmpdir) {
  const auto fits = [](const char* directory) {
    return directory != nullptr && std::strlen(directory) <= longestTempDirectory;
  };
  if (fits(tmp)) return tmp;
  if (fits(tmpdir) && *tmpdir != 0) return tmpdir;
  return "/tmp";
}

}  // namespace mirvo::platform
