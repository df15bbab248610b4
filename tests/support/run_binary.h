// Runs the built mirvo binary as a user would, for the end-to-end tests.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_directory.h"

namespace mirvo::test {

struct RunSpec {
  std::vector<std::string> args;  // after the program name
  std::string input;              // standard input bytes
  bool inputFromFile = true;      // a regular file, else a pipe
  // With a pipe: a socket instead, whose peer goes away after the input with
  // data of its own unread, so that the read after the input fails
  // (ECONNRESET), as a read from a broken connection does.
  bool inputEndsInReset = false;
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string workingDirectory;            // empty: a fresh one, removed if left empty
  std::string outputPath;                  // empty: captured; else opened for stdout
  std::string program;                     // empty: the built binary
  std::string shell;                       // when set: /bin/sh -c shell, $MIRVO is the binary
  bool errorToTerminal = false;            // stderr on a pseudo-terminal in raw mode
  // When set, standard output (a pipe) is not read until the run has filled
  // it or closed it; then this is called with the child's process id. A
  // sort of more than 64 KiB through runs is then held in its last pass,
  // with its temporary input file on disk.
  std::function<void(int processId)> whileOutputHeld;
  // With a pipe: the input from byte `inputHeldFrom` on is held back and
  // then given a piece at a time, a few each 10 ms, until standard error
  // holds `errorAwaited`; then the rest follows at once, or, when
  // `whenErrorShows` is set, that is called with the child's process id and
  // the rest stays held until the child ends. A sort of the held input
  // thus runs as long as it takes to write `errorAwaited`, and waits for
  // input while it is shown.
  std::size_t inputHeldFrom = 0;
  std::string errorAwaited;
  std::function<void(int processId)> whenErrorShows;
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
// same lines in byte order, each ended by LF. Made once for each count,
// prefix and suffix.
struct Lines {
  std::string input;
  std::string sorted;
};
const Lines& numberedLines(std::size_t count, const std::string& prefix, const std::string& suffix);
// An input that the smallest work area, which a pipe without /M gets and
// whose index takes 4095 lines a batch, sorts in `runs` runs: 4000 numbered
// lines "entry n" a run.
const Lines& inputOfRuns(std::size_t runs);

// The lines, each followed by `lineEnd`.
std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd);
// The lines of `text`, each ended by `lineEnd`; a rest without one is left out.
std::vector<std::string> splitLines(const std::string& text, const std::string& lineEnd);

RunResult runMirvo(const RunSpec& job);

// What a run must give: these bytes on standard output and error, this exit
// code and, when set, this many bytes of standard input taken.
struct Expected {
  Expected(std::string o, std::string e, int code,
           std::optional<std::size_t> consumed = std::nullopt)
      : out(std::move(o)), err(std::move(e)), exitCode(code), inputConsumed(consumed) {}

  std::string out;
  std::string err;
  int exitCode;
  std::optional<std::size_t> inputConsumed;
};

// Runs `body` with standard input from a regular file (true) and then from a
// pipe (false), each under a trace of `name` and the way in.
void fromFileAndPipe(const std::string& name, const std::function<void(bool fromFile)>& body);

// Runs `job` from a file and from a pipe and expects `expected` of both.
void expectFromFileAndPipe(const std::string& name, RunSpec job, const Expected& expected);
// Checks one result against `expected`.
void expectResult(const RunResult& result, const Expected& expected);

std::string binaryPath();
// A directory for LOCPATH that holds the locale `language_TERRITORY.UTF-8`,
// compiled once with localedef beside the built binary; empty when it cannot
// be made (no localedef, no locale sources), and the test should skip.
std::string compiledUtf8Locale(const std::string& languageTerritory);
std::string makeTempDirectory();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
std::vector<std::string> listDirectory(const std::string& path);

// The name of a temporary file of the process `processId`: kind 'I' for the
// input file, 'O' for the output file.
std::string tempFileName(int processId, char kind);

// The permission bits of a file, or -1 when it cannot be examined.
int fileMode(const std::string& path);

}  // namespace mirvo::test
