// Where the collating table comes from, seen from a whole run: a table file
// (found as typed or in the program's directory, read until 256 bytes or
// its end), the system table for a country and code page, and their
// failures before any input is read.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// A table file that gives byte b the weight 255 - b.
std::string reversingTable() {
  std::string table(256, '\0');
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<char>(255 - b);
  return table;
}

TEST(Collation, TableFilesAndTheSystemTable) {
  const std::string table = reversingTable();
  struct Case {
    const char* name;
    const char* arguments;
    std::map<std::string, std::string> files;
    std::uint32_t code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"reversed weights", "/U /Otab", {{"tab", table}}, 0, "b\na\n", ""},
      {"first 256 bytes of a longer file", "/U /Otab", {{"tab", table + "junk"}}, 0, "b\na\n", ""},
      {"255 bytes",
       "/U /Otab",
       {{"tab", table.substr(1)}},
       2,
       "",
       messageBytes(Message::tableReadError)},
      {"empty file", "/U /Otab", {{"tab", ""}}, 2, "", messageBytes(Message::tableReadError)},
      {"missing file", "/U /Otab", {}, 2, "", messageBytes(Message::cannotOpenTable)},
      {"program's directory", "/U /Otab", {{"/opt/mirvo/bin/tab", table}}, 0, "b\na\n", ""},
      {"as typed first",
       "/U /Otab",
       {{"tab", table}, {"/opt/mirvo/bin/tab", std::string(256, 'x')}},
       0,
       "b\na\n",
       ""},
      {"absolute name behind the directory",
       "/U /O\"/x\"",
       {{"/opt/mirvo/bin//x", table}},
       0,
       "b\na\n",
       ""},
      {"/A after the file", "/U /Otab /A", {}, 0, "a\nb\n", ""},
      {"/C after the file", "/U /Otab /C", {}, 0, "a\nb\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.files = c.files;
    os.standardInputData = "a\nb\n";
    EXPECT_EQ(runInProcess(os, c.arguments), c.code);
    EXPECT_EQ(os.standardOutputData, c.out);
    EXPECT_EQ(os.standardErrorData, c.err);
  }
}

// A read that gives part of the table is followed by another; only a read
// that fails, or the end of the file before 256 bytes, is a read error.
TEST(Collation, TableFileIsReadUntilItsSizeOrItsEnd) {
  const std::string table = reversingTable();
  const Handle tableHandle = 3;
  struct Case {
    const char* name;
    std::string file;
    std::vector<FaultRule> faults;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"one short read", table, {shortTransfer(Service::read, tableHandle)}, 0},
      {"two short reads",
       table,
       {shortTransfer(Service::read, tableHandle), shortTransfer(Service::read, tableHandle, 2)},
       0},
      {"short read, then the end",
       table.substr(0, 200),
       {shortTransfer(Service::read, tableHandle)},
       2},
      {"short read, then a failure",
       table,
       {shortTransfer(Service::read, tableHandle), failing(Service::read, 5, 2)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.files = {{"tab", c.file}};
    os.standardInputData = "a\nb\n";
    os.faults = c.faults;
    EXPECT_EQ(runInProcess(os, "/U /Otab"), c.code);
    EXPECT_EQ(os.standardOutputData, c.code == 0 ? "b\na\n" : "");
    EXPECT_EQ(os.standardErrorData, c.code == 0 ? "" : messageBytes(Message::tableReadError));
  }
}

// A lack of memory while the table is made is reported as such.
TEST(Collation, SystemTableFailureComesBeforeAnyInput) {
  for (const auto& [error, message] : {std::pair{ApiRet{1}, Message::noCountryInfo},
                                       std::pair{errorNotEnoughMemory, Message::notEnoughMemory}}) {
    SCOPED_TRACE(error);
    FakePlatform os;
    os.standardInputData = "a\r\n";
    os.collate = [error = error](std::uint32_t country, std::uint32_t,
                                 std::array<std::uint8_t, 256>&) -> ApiRet {
      return country == 999 ? error : 0;
    };
    expectEnd(os, "/C999", 2u, message);
    for (Service s : os.calls) EXPECT_NE(s, Service::read);
  }
}

TEST(Collation, TheCountryAndCodePageReachTheSystem) {
  FakePlatform os;
  std::uint32_t seenCountry = 7;
  std::uint32_t seenCodePage = 7;
  os.collate = [&](std::uint32_t country, std::uint32_t codePage,
                   std::array<std::uint8_t, 256>&) -> ApiRet {
    seenCountry = country;
    seenCodePage = codePage;
    return 0;
  };
  EXPECT_EQ(runInProcess(os, "/C,850 /C49"), 0u);
  EXPECT_EQ(seenCountry, 49u);
  EXPECT_EQ(seenCodePage, 850u);
}

}  // namespace
}  // namespace mirvo::test
