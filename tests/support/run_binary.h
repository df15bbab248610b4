// Runs the built mirvo binary as a user would, for the end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mirvo::test {

struct RunSpec {
  std::vector<std::string> args;           // after the program name
  std::string input;                       // standard input bytes
  bool inputFromFile = true;               // a regular file, else a pipe
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string workingDirectory;            // empty: a fresh temporary one
  std::string outputPath;                  // empty: captured; else opened for stdout
  std::string program;                     // empty: the built binary
  std::string shell;                       // when set: /bin/sh -c shell, $MIRVO is the binary
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string workingDirectory;
};

RunResult runMirvo(const RunSpec& spec);

std::string binaryPath();
std::string makeTempDirectory();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace mirvo::test
