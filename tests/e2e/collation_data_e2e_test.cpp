// End-to-end: the collation data file is checked, not trusted. A copy of
// the binary and its module lies beside a data file that is damaged, cut
// short, empty, a FIFO, a directory, missing, or rewritten while sorts
// start; the system table then comes from ICU, in the right order, and a
// sort never hangs or ends by a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/collation_data_layout.h"
#include "support/message.h"
#include "support/run_binary.h"

namespace mirvo::test {
namespace {

std::string builtDirectory() { return std::filesystem::path(binaryPath()).parent_path(); }
std::string builtData() { return readFile(builtDirectory() + "/mirvo-collate.dat"); }

// The binary and its module in `directory`; the path of the binary.
std::string installIn(const std::string& directory) {
  const std::string program = directory + "/mirvo";
  std::filesystem::copy_file(binaryPath(), program);
  std::filesystem::copy_file(builtDirectory() + "/mirvo-nls.so", directory + "/mirvo-nls.so");
  return program;
}

// The program holds every table of the file it was built with, so the
// file adds what it holds beyond them: here the built file with its table
// of country 49 in code page 850 given as that of code page 737, which the
// program does not hold.
std::string withOwnPair() {
  std::string file = builtData();
  if (!relabelDataPair(file, 49, 850, 737)) throw std::runtime_error("no 49,850 in the file");
  return file;
}

// The same with the weight of `b` in that table set below every other:
// used, it would sort b first.
std::string withChangedTable(bool checksumsMatch) {
  std::string file = withOwnPair();
  const std::optional<std::size_t> n = dataSectionOf(file, 49, 737, 2);
  if (!n) throw std::runtime_error("no table for 49,737 in the data file");
  file[dataSection(file, *n).offset + 'b'] = 0;
  if (checksumsMatch) resumDataSection(file, *n);
  return file;
}

// Both ways users meet the file: code page 737 named on the command line,
// whose table gives `order737`, and the current locale's UTF-8, which is
// built in. A sort that would hang is ended by `timeout`, with exit code
// 124; the limit leaves room for ICU's fallback in a sanitizer build on a
// loaded machine.
void expectOrder(const std::string& program, const std::string& order737) {
  struct Way {
    const char* args;
    std::string order;
  };
  for (const Way& way : {Way{"/U /C49,737", order737}, Way{"/U", "a\nb\nc\n"}}) {
    SCOPED_TRACE(way.args);
    RunSpec job;
    job.program = program;
    job.shell = std::string("exec timeout 180 \"$MIRVO\" ") + way.args;
    job.env = {{"LANG", "de_DE.UTF-8"}};
    job.input = "b\na\nc\n";
    expectResult(runMirvo(job), {way.order, "", 0});
  }
}

TEST(EndToEndCollationData, FilesThatFailTheChecksAreMissingFiles) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string order;
  };
  const std::string data = builtData();
  const Case cases[] = {
      {"sound", [&](const std::string& p) { writeFile(p, data); }, "a\nb\nc\n"},
      {"a table the program does not hold",
       [](const std::string& p) { writeFile(p, withOwnPair()); }, "a\nb\nc\n"},
      {"a changed byte in a table",
       [](const std::string& p) { writeFile(p, withChangedTable(false)); }, "a\nb\nc\n"},
      // The same damage with checksums to match is used: the file is read,
      // and only its checksum keeps the damage out above.
      {"a changed byte, checksums to match",
       [](const std::string& p) { writeFile(p, withChangedTable(true)); }, "b\na\nc\n"},
      {"cut short", [&](const std::string& p) { writeFile(p, data.substr(0, data.size() / 2)); },
       "a\nb\nc\n"},
      {"empty", [](const std::string& p) { writeFile(p, ""); }, "a\nb\nc\n"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a\nb\nc\n"},
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       "a\nb\nc\n"},
      {"missing", [](const std::string&) {}, "a\nb\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string program = installIn(scratch.sub("bin"));
    c.make(scratch.path() + "/bin/mirvo-collate.dat");
    expectOrder(program, c.order);
  }
}

// The module is loaded only when it is a regular file, opened without
// waiting: a FIFO or a directory in its place is a missing module, and a
// table that only ICU can make is then not available.
TEST(EndToEndCollationData, AModuleThatIsNoRegularFileIsAMissingModule) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"missing", [](const std::string&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string program = installIn(scratch.sub("bin"));
    const std::string module = scratch.path() + "/bin/mirvo-nls.so";
    std::filesystem::remove(module);
    c.make(module);
    RunSpec job;
    job.program = program;
    // Code page 737 is in no data file: its table comes from ICU alone.
    job.shell = "exec timeout 20 \"$MIRVO\" /U /C49,737";
    job.input = "b\na\n";
    expectResult(runMirvo(job), {"", messageBytes(Message::noCountryInfo), 2});
  }
}

// The program's own tables are the bytes of the file this build made.
TEST(EndToEndCollationData, TheBuiltInTablesAreTheBuiltFile) {
  const std::string data = builtData();
  ASSERT_GT(data.size(), 20u);
  EXPECT_NE(readFile(binaryPath()).find(data), std::string::npos);
}

// An install over a running system: the file is cut and written again in
// place, over and over, while sorts start. Each sort reads it whole and
// sound, or passes over it; none dies by SIGBUS or sorts wrongly.
TEST(EndToEndCollationData, AFileRewrittenWhileSortsStart) {
  ScratchDirectory scratch;
  const std::string program = installIn(scratch.sub("bin"));
  const std::string path = scratch.path() + "/bin/mirvo-collate.dat";
  const std::string data = withOwnPair();
  writeFile(path, data);
  std::atomic<bool> done{false};
  std::thread rewriter([&] {
    while (!done) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  });
  for (int start = 0; start < 300; ++start) {
    RunSpec job;
    job.program = program;
    job.args = {"/U", "/C49,737"};
    job.input = "b\na\nc\n";
    const RunResult r = runMirvo(job);
    if (r.exitCode != 0 || r.out != "a\nb\nc\n") {
      ADD_FAILURE() << "start " << start << ": exit " << r.exitCode << ", output " << r.out;
      break;
    }
  }
  done = true;
  rewriter.join();
}

}  // namespace
}  // namespace mirvo::test
