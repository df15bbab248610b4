// A directory of its own for one test, removed with everything in it at the
// end: for the end-to-end runs and for the unit tests of the POSIX layer.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mirvo::test {

class ScratchDirectory {
 public:
  ScratchDirectory() : path_(make()) {}
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Creates the subdirectory `name` (once) and gives its path.
  std::string sub(const std::string& name) const {
    const std::string dir = path_ + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + dir);
    return dir;
  }

 private:
  static std::string make() {
    std::string base = "/tmp/mirvo-test-XXXXXX";
    if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return base;
  }

  std::string path_;
};

}  // namespace mirvo::test
