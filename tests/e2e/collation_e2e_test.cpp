// End-to-end: where the weights of the key bytes come from. The built-in
// table (/O), plain bytes (/A), a table file (as typed, or beside the
// binary), and the system table built for a country and code page, chosen by
// the options or by the locale variables. Each case sorts a few lines whose
// order tells which table was in force.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/message.h"
#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

std::string crlfLines(const std::vector<std::string>& lines) { return joinLines(lines, "\r\n"); }

struct SortCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

void expectSorts(const SortCase& c, const std::string& workingDirectory = "",
                 const std::string& program = "") {
  RunSpec job;
  job.args = c.args;
  job.env = c.env;
  job.input = crlfLines(c.in);
  job.workingDirectory = workingDirectory;
  job.program = program;
  expectFromFileAndPipe(c.name, job, {crlfLines(c.out), "", 0});
}

TEST(EndToEndCollation, BuiltInTableAndPlainBytes) {
  const std::string strasse = std::string("Stra\xE1") + "e";  // \xE1 is the sharp s
  const std::vector<SortCase> cases = {
      // Case and umlaut weigh alike, so the input order stands.
      {"built-in: apfel family is one key",
       {"/O"},
       {},
       {"apfel", "\x8Epfel", "Apfel"},
       {"apfel", "\x8Epfel", "Apfel"}},
      {"built-in: reversed input keeps its order too",
       {"/O"},
       {},
       {"Apfel", "\x8Epfel", "apfel"},
       {"Apfel", "\x8Epfel", "apfel"}},
      // Sharp s weighs as a single S.
      {"built-in: Strasse",
       {"/O"},
       {},
       {"STRASF", strasse, "STRASE", "STRASD"},
       {"STRASD", strasse, "STRASE", "STRASF"}},
      {"built-in: digits before letters", {"/O"}, {}, {"b", "1", "A"}, {"1", "A", "b"}},
      {"plain bytes: a after Z", {"/A"}, {}, {"a", "Z", "\x8E"}, {"Z", "a", "\x8E"}},
      {"last source wins: /O then /A", {"/O", "/A"}, {}, {"a", "Z"}, {"Z", "a"}},
      {"last source wins: /A then /O", {"/A", "/O"}, {}, {"a", "Z"}, {"a", "Z"}},
  };
  for (const SortCase& c : cases) expectSorts(c);
}

// A table that weighs every byte as 255 minus itself sorts backwards.
std::string reversingTable(std::size_t size) {
  std::string table;
  for (std::size_t i = 0; i < size; ++i) table.push_back(static_cast<char>(255 - i % 256));
  return table;
}

std::string identityTable() {
  std::string table;
  for (int i = 0; i < 256; ++i) table.push_back(static_cast<char>(i));
  return table;
}

TEST(EndToEndCollation, TableFiles) {
  ScratchDirectory scratch;
  const std::string cwd = scratch.sub("cwd");
  writeFile(cwd + "/rev.tab", reversingTable(256));
  // Bytes 256 and later are not part of the table: in the first 256 the
  // order is reversed, behind them it would be forwards again.
  std::string longTable = reversingTable(256) + identityTable().substr(0, 44);
  writeFile(cwd + "/long.tab", longTable);
  writeFile(cwd + "/short.tab", reversingTable(255));
  writeFile(cwd + "/empty.tab", "");
  mkdir((cwd + "/dir.tab").c_str(), 0755);

  const std::vector<std::string> in = {"a", "c", "b"};
  const std::vector<std::string> backwards = {"c", "b", "a"};
  const std::vector<SortCase> sorts = {
      {"file of 256 bytes", {"/Orev.tab"}, {}, in, backwards},
      {"file of 300 bytes", {"/Olong.tab"}, {}, in, backwards},
      {"quoted name", {"/O\"rev.tab\""}, {}, in, backwards},
      {"absolute name", {"/O\"" + cwd + "/rev.tab\""}, {}, in, backwards},
      {"/C after the file", {"/Orev.tab", "/C"}, {}, in, {"a", "b", "c"}},
      {"/C after a missing file", {"/Omissing.tab", "/C"}, {}, in, {"a", "b", "c"}},
      {"/A after the file", {"/Orev.tab", "/A"}, {}, in, {"a", "b", "c"}},
      {"file after /C", {"/C", "/Orev.tab"}, {}, in, backwards},
  };
  for (const SortCase& c : sorts) expectSorts(c, cwd);

  struct Failure {
    const char* name;
    std::string arg;
    Message message;
  };
  for (const Failure& f : {Failure{"255 bytes", "/Oshort.tab", Message::tableReadError},
                           Failure{"empty", "/Oempty.tab", Message::tableReadError},
                           Failure{"a directory", "/Odir.tab", Message::tableReadError},
                           Failure{"missing", "/Omissing.tab", Message::cannotOpenTable},
                           Failure{"missing absolute", "/O\"" + scratch.path() + "/none.tab\"",
                                   Message::cannotOpenTable}}) {
    RunSpec job;
    job.args = {f.arg};
    job.input = crlfLines(in);
    job.workingDirectory = cwd;
    expectFromFileAndPipe(f.name, job, {"", messageBytes(f.message), 2, 0});
  }
}

// A name that is not found as typed is looked for in the directory of the
// running binary; one that is found as typed wins over that one.
TEST(EndToEndCollation, TableFileBesideTheBinary) {
  ScratchDirectory scratch;
  const std::string bin = scratch.sub("bin");
  const std::string program = bin + "/mirvo";
  std::filesystem::copy_file(binaryPath(), program);
  writeFile(bin + "/beside.tab", reversingTable(256));
  writeFile(bin + "/both.tab", reversingTable(256));
  const std::string cwd = scratch.sub("cwd");
  writeFile(cwd + "/both.tab", identityTable());

  const std::vector<std::string> in = {"a", "c", "b"};
  expectSorts({"only beside the binary", {"/Obeside.tab"}, {}, in, {"c", "b", "a"}}, cwd, program);
  expectSorts({"in both places", {"/Oboth.tab"}, {}, in, {"a", "b", "c"}}, cwd, program);
}

// A table read from a pipe (/dev/fd/3) arrives in two pieces, with a pause
// between them; the whole table counts, and a pipe that ends short of 256
// bytes is a short table.
TEST(EndToEndCollation, TableFileFromAPipeInPieces) {
  ScratchDirectory scratch;
  const std::string cwd = scratch.sub("cwd");
  writeFile(cwd + "/first", reversingTable(256).substr(0, 100));
  writeFile(cwd + "/rest", reversingTable(256).substr(100));
  writeFile(cwd + "/short", reversingTable(256).substr(100, 155));
  struct Case {
    const char* name;
    const char* pieces;
    std::string out;
    std::string err;
    int exitCode;
  };
  for (const Case& c :
       {Case{"256 bytes", "cat first; sleep 0.2; cat rest", crlfLines({"c", "b", "a"}), "", 0},
        Case{"255 bytes", "cat first; sleep 0.2; cat short", "",
             messageBytes(Message::tableReadError), 2}}) {
    SCOPED_TRACE(c.name);
    RunSpec job;
    job.shell =
        std::string("exec 4<&0; (") + c.pieces + ") | \"$MIRVO\" '/O\"/dev/fd/3\"' 3<&0 0<&4";
    job.input = crlfLines({"a", "c", "b"});
    job.workingDirectory = cwd;
    expectResult(runMirvo(job), {c.out, c.err, c.exitCode});
  }
}

TEST(EndToEndCollation, SystemTableForCountryAndCodePage) {
  const std::map<std::string, std::string> swedish = {{"LANG", "sv_SE.ISO-8859-1"}};
  const std::vector<SortCase> cases = {
      // In code page 850 Ä is 8E, Å 8F, Ö 99, Æ 92, Ø 9D, Ñ A5.
      {"German 850: Ä with A", {"/C49,850"}, {}, {"B", "\x8E", "A", "a"}, {"\x8E", "A", "a", "B"}},
      {"Swedish 850",
       {"/C46,850"},
       {},
       {"\x99", "\x8E", "\x8F", "Z"},
       {"Z", "\x8F", "\x8E", "\x99"}},
      {"Swedish 819",
       {"/C46,819"},
       {},
       {"\xD6", "\xC4", "\xC5", "Z"},
       {"Z", "\xC5", "\xC4", "\xD6"}},
      {"Danish 850",
       {"/C45,850"},
       {},
       {"\x8F", "\x9D", "\x92", "Z"},
       {"Z", "\x92", "\x9D", "\x8F"}},
      {"Spanish 850", {"/C34,850"}, {}, {"O", "\xA5", "N"}, {"N", "\xA5", "O"}},
      // In code page 857 ı is 8D and İ is 98.
      {"Turkish 857", {"/C90,857"}, {}, {"i", "\x98", "\x8D", "I"}, {"\x8D", "I", "i", "\x98"}},
      {"country from LANG, code page given",
       {"/C,850"},
       swedish,
       {"\x99", "\x8E", "\x8F", "Z"},
       {"Z", "\x8F", "\x8E", "\x99"}},
      {"country and code page from LANG",
       {},
       swedish,
       {"\xD6", "\xC4", "\xC5", "Z"},
       {"Z", "\xC5", "\xC4", "\xD6"}},
      {"LC_ALL before LANG",
       {"/C,850"},
       {{"LC_ALL", "da_DK"}, {"LANG", "sv_SE"}},
       {"\x8F", "\x9D", "\x92", "Z"},
       {"Z", "\x92", "\x9D", "\x8F"}},
      {"no locale at all", {}, {}, {"b", "B", "a", "\x8E", "A"}, {"a", "A", "b", "B", "\x8E"}},
  };
  for (const SortCase& c : cases) expectSorts(c);
}

// UTF-16 (1200) and UTF-32 (1232) are character sets the system knows, but
// not text of single bytes or UTF-8: no table for them either.
TEST(EndToEndCollation, UnknownCountryOrCodePageFailsBeforeReading) {
  for (const char* arg :
       {"/C999", "/C,4711", "/C49,4711", "/C49,1200", "/C49,1232", "/C49,28602"}) {
    RunSpec job;
    job.args = {arg};
    job.input = "b\r\na\r\n";
    expectFromFileAndPipe(arg, job, {"", messageBytes(Message::noCountryInfo), 2, 0});
  }
}

// Country 1 with code page 437 reproduces the built-in table: the same order
// for every byte, and the same ties, which show when the input runs backwards.
TEST(EndToEndCollation, UnitedStates437MatchesTheBuiltInTable) {
  std::string ascending;
  std::string descending;
  for (int b = 0; b < 256; ++b) {
    if (b == '\n') continue;
    ascending += std::string(1, static_cast<char>(b)) + "\n";
    descending = std::string(1, static_cast<char>(b)) + "\n" + descending;
  }
  for (const std::string& input : {ascending, descending}) {
    RunSpec builtIn;
    builtIn.args = {"/U", "/B", "/O"};
    builtIn.input = input;
    RunSpec system = builtIn;
    system.args = {"/U", "/B", "/C1,437"};
    RunSpec plain = builtIn;
    plain.args = {"/U", "/B", "/A"};
    const RunResult expected = runMirvo(builtIn);
    const RunResult actual = runMirvo(system);
    ASSERT_EQ(expected.exitCode, 0);
    ASSERT_EQ(actual.exitCode, 0);
    EXPECT_EQ(actual.out.size(), input.size());
    EXPECT_TRUE(sameOutput(actual.out, expected.out));
    // Guards the comparison itself: the built-in table is not byte order.
    EXPECT_NE(expected.out, runMirvo(plain).out);
  }
}

}  // namespace
}  // namespace mirvo::test
