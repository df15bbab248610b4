// End-to-end: the collation data file is checked, not trusted. A copy of
// the binary and its module lies beside a data file that is damaged, cut
// short, empty, a FIFO, a directory, missing, or rewritten while sorts
// start; the system table then comes from ICU, in the right order, and a
// sort never hangs or ends by a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "nlsdata/collation_data.h"
#include "support/collation_data_layout.h"
#include "support/console_text.h"
#include "support/message.h"
#include "support/run_binary.h"
#include "support/shifted_weights.h"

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

// A checksum proves no intent: a data file whose sums match and whose
// weights are hostile, moved up into the bits that the look-up keeps for
// its flags, is passed over like a damaged one, and the text sorts as with
// the sound file.
TEST(EndToEndCollationData, WellSummedHostileWeightsArePassedOver) {
  ScratchDirectory scratch;
  const std::string program = installIn(scratch.sub("bin"));
  const std::string path = scratch.path() + "/bin/mirvo-collate.dat";
  const std::string built = builtData();

  // Text of every kind the weights must order: letters of several scripts
  // with and without accents, digits, punctuation, Han characters of the
  // implicit order, and an ill-formed byte.
  const char* const pieces[] = {"a",
                                "B",
                                "\xC3\xA4",
                                "z",
                                "\xC3\x9F",
                                "0",
                                "9",
                                "-",
                                " ",
                                "!",
                                "\xCE\xB1",
                                "\xD0\xB6",
                                "\xE4\xB8\x80",
                                "\xE9\xBE\x98",
                                "\xFF",
                                "ch",
                                "\xC3\xB8"};
  std::string text;
  std::uint32_t seed = 12345;
  for (int line = 0; line < 3000; ++line) {
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    text += '\n';
  }
  // The root's weights given as those of country 1 in code page 737, which
  // the program does not hold: ICU makes a byte table of that pair, and a
  // file that holds it makes the text sort by the weights instead.
  SystemCollation root;
  ASSERT_TRUE(nlsdata::findCollation(std::vector<std::uint8_t>(built.begin(), built.end()), 1,
                                     65001, root));
  const auto fileWith = [&root](std::uint32_t by, std::uint32_t firstBy) {
    const std::vector<std::uint8_t> file = fileWithShiftedWeights(root, 1, 737, by, firstBy);
    return std::string(file.begin(), file.end());
  };
  RunSpec job;
  job.program = program;
  job.args = {"/U", "/C1,737"};
  job.input = text;
  const RunResult fromIcu = runMirvo(job);
  ASSERT_EQ(fromIcu.exitCode, 0);
  writeFile(path, fileWith(0, 0));
  const RunResult byWeights = runMirvo(job);
  ASSERT_EQ(byWeights.exitCode, 0);
  ASSERT_NE(byWeights.out, fromIcu.out) << "the file's weights are not used";

  struct Case {
    const char* name;
    std::uint32_t by, firstBy;
  };
  for (const Case& c : {Case{"in the top bit", 0x80000000u, 0x40000000u},
                        Case{"in bit 30", 0x40000000u, 0}, Case{"in bit 29", 0x20000000u, 0}}) {
    SCOPED_TRACE(c.name);
    writeFile(path, fileWith(c.by, c.firstBy));
    expectResult(runMirvo(job), {fromIcu.out, "", 0});
  }
}

// A file that claims 4 GiB (sparse, with a sound header and one section for
// the rest) is passed over unread: under an address-space limit far below
// its size, the sort still takes its table, which the program does not
// hold, from ICU.
TEST(EndToEndCollationData, AFileLargerThanTheBoundIsPassedOverUnread) {
  ScratchDirectory scratch;
  const std::string program = installIn(scratch.sub("bin"));
  const std::string path = scratch.path() + "/bin/mirvo-collate.dat";
  RunSpec bytes;
  bytes.program = program;
  bytes.shell = "ulimit -v 1500000; exec \"$MIRVO\" /U /C49,737";
  bytes.input = "b\na\nc\n";
  writeFile(path, builtData());
  if (runMirvo(bytes).exitCode != 0) GTEST_SKIP() << "this build does not run under ulimit -v";

  std::string header = std::string("MIRVOCD2") + std::string(28, '\0');
  const std::uint32_t claimed = 0xFFFFFFF0u;
  setDataWordAt(header, 8, claimed);
  setDataWordAt(header, 12, 1);
  setDataWordAt(header, 16, 1);             // the index
  setDataWordAt(header, 20, 36);            // from the end of the header
  setDataWordAt(header, 24, claimed - 36);  // to the end of the file
  setDataWordAt(header, 32, crc32BitByBit(header, 0, 32));
  writeFile(path, header);
  ASSERT_EQ(truncate(path.c_str(), claimed), 0);
  expectResult(runMirvo(bytes), {"a\nb\nc\n", "", 0});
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
    job.shell = "exec timeout 180 \"$MIRVO\" /U /C49,737";
    job.input = "b\na\n";
    expectResult(runMirvo(job), {"", messageBytes(Message::noCountryInfo), 2});
  }
}

// When no source holds the table, the line after the message in a UTF-8
// locale says what was asked for and what each source lacked, the data
// file and the module as they were found; in the C locale the message
// stands alone.
TEST(EndToEndCollationData, TheLineAfterAMissingTableSaysWhatWasMissing) {
  const std::string asked = "  country 49, code page 737: not among the program's own tables; ";
  const std::string noFile = "no collation data file beside the program; ";
  const std::string noModule = "no national-language module (mirvo-nls.so) beside the program\n";
  const std::string data = builtData();
  struct Case {
    const char* name;
    const char* args;
    std::function<void(const std::string& path)> makeData;  // nullptr: none
    std::function<void(const std::string& path)> makeModule;
    std::string line;
    bool linePrefix = false;  // the rest is the loader's words
  };
  const auto builtModule = [](const std::string& p) {
    std::filesystem::copy_file(builtDirectory() + "/mirvo-nls.so", p);
  };
  const auto noneAt = [](const std::string&) {};
  const Case cases[] = {
      {"an unknown country", "/C999,850", nullptr, builtModule,
       "  country 999, code page 850: not among the program's own tables; " + noFile +
           "ICU knows no collation for the country\n"},
      {"an unknown code page", "/C49,4711", nullptr, builtModule,
       "  country 49, code page 4711: not among the program's own tables; " + noFile +
           "ICU knows no character set of single bytes or UTF-8 for the code page\n"},
      {"a character set of wider characters", "/C49,1200", nullptr, builtModule,
       "  country 49, code page 1200: not among the program's own tables; " + noFile +
           "ICU knows no character set of single bytes or UTF-8 for the code page\n"},
      {"neither file nor module", "/C49,737", nullptr, noneAt, asked + noFile + noModule},
      {"a file without the pair", "/C49,737", [&](const std::string& p) { writeFile(p, data); },
       noneAt, asked + "not in the collation data file; " + noModule},
      {"a damaged file", "/C49,737",
       [](const std::string& p) { writeFile(p, withChangedTable(false)); }, noneAt,
       asked +
           "the collation data file is refused: it is cut short or damaged (its size, a checksum "
           "or a value is not what it must be); " +
           noModule},
      {"a file cut short", "/C49,737",
       [](const std::string& p) {
         const std::string file = withOwnPair();
         writeFile(p, file.substr(0, file.size() / 2));
       },
       noneAt,
       asked +
           "the collation data file is refused: it is cut short or damaged (its size, a checksum "
           "or a value is not what it must be); " +
           noModule},
      {"a directory in the file's place", "/C49,737",
       [](const std::string& p) { std::filesystem::create_directory(p); }, noneAt,
       asked +
           "the collation data file beside the program is no regular file or cannot be opened; " +
           noModule},
      {"a file over the largest size", "/C49,737",
       [](const std::string& p) {
         writeFile(p, "MIRVOCD2");
         ASSERT_EQ(truncate(p.c_str(), std::int64_t{17} << 20), 0);
       },
       noneAt,
       asked + "the collation data file is larger than 16 MiB and passed over unread; " + noModule},
      {"a module that cannot be loaded", "/C49,737", nullptr,
       [](const std::string& p) { writeFile(p, std::string(4096, 'x')); },
       asked + noFile + "the national-language module cannot be used: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string bin = scratch.sub("bin");
    std::filesystem::copy_file(binaryPath(), bin + "/mirvo");
    if (c.makeData) c.makeData(bin + "/mirvo-collate.dat");
    c.makeModule(bin + "/mirvo-nls.so");
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      RunSpec job;
      job.program = bin + "/mirvo";
      job.args = {"/U", c.args};
      job.env = {{"LANG", locale}};
      job.input = "b\na\n";
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      const std::string message = messageBytes(Message::noCountryInfo);
      if (std::string(locale) == "C") {
        EXPECT_EQ(r.err, message);
      } else if (c.linePrefix) {
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1 + c.line.size()),
                  inUtf8Locale(message) + c.line);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
      } else {
        EXPECT_EQ(r.err, inUtf8Locale(message) + c.line);
      }
    }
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
