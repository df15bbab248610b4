// Runs the built mirvo binary as a user would, for the end-to-end tests.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace mirvo::test {

struct RunSpec {
  std::vector<std::string> args;           // after the program name
  std::string input;                       // standard input bytes
  bool inputFromFile = true;               // a regular file, else a pipe
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string workingDirectory;            // empty: a fresh one, removed if left empty
  std::string outputPath;                  // empty: captured; else opened for stdout
  std::string program;                     // empty: the built binary
  std::string shell;                       // when set: /bin/sh -c shell, $MIRVO is the binary
  bool errorToTerminal = false;            // stderr on a pseudo-terminal in raw mode
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string workingDirectory;
  int processId = 0;  // the child's; a shell that execs the binary keeps it
  // Bytes of standard input the child took: the shared file offset, or for
  // a pipe what was written minus what was left unread in it.
  std::size_t inputConsumed = 0;
};

// `count` distinct lines "<prefix>n<suffix>" in a scrambled order, and the
// same lines in byte order, each ended by LF.
struct Lines {
  std::string input;
  std::string sorted;
};
Lines numberedLines(std::size_t count, const std::string& prefix, const std::string& suffix);

RunResult runMirvo(const RunSpec& job);

std::string binaryPath();
std::string makeTempDirectory();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
std::vector<std::string> listDirectory(const std::string& path);

// A directory tree for one test, removed with everything in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Creates the subdirectory `name` (once) and gives its path.
  std::string sub(const std::string& name) const;

 private:
  std::string path_;
};

// The name of a temporary file of the process `processId`: kind 'I' for the
// input file, 'O' for the output file.
std::string tempFileName(int processId, char kind);

// The permission bits of a file, or -1 when it cannot be examined.
int fileMode(const std::string& path);

}  // namespace mirvo::test
