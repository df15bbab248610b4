// Work area sizing and layout, checked through the values that the /D
// report prints.
#include "memory/work_area.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expect_end.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// Both what the report gave and what a case expects. The work area is one block: workArea is the
// sum of output, input and 8 bytes for each slot. physical is 64 bits wide because one case has 64
// GiB.
struct Sizing {
  std::uint64_t physical;
  std::uint32_t workArea;
  std::uint32_t output;
  std::uint32_t slots;
  std::uint32_t input;
};

// The five values of the memory report, read back from its text.
Sizing reported(const std::string& err) {
  Sizing s{};
  std::uint64_t values[5] = {};
  // The two characters before the first value's line are skipped.
  std::size_t at = 2;
  for (std::uint64_t& value : values) {
    const std::string line = err.substr(at, err.find("\r\n", at) - at);
    // The number stands in a column 13 wide from offset 31; stoull passes over its leading blanks.
    // A line shorter than 31 characters makes substr throw, so a changed report layout fails the
    // test instead of giving wrong values.
    value = std::stoull(line.substr(31, 13));
    at += line.size() + 2;
  }
  s.physical = values[0];
  s.workArea = static_cast<std::uint32_t>(values[1]);
  s.output = static_cast<std::uint32_t>(values[2]);
  s.slots = static_cast<std::uint32_t>(values[3]);
  s.input = static_cast<std::uint32_t>(values[4]);
  return s;
}

struct SizingCase {
  const char* name;
  std::string arguments;
  std::uint32_t inputType;
  std::uint64_t fileSize;
  std::uint64_t physical;
  std::uint64_t memoryLimit;
  // The cases leave its physical at 0, which is not compared: the test checks the reported value
  // against the case's own physical.
  Sizing expected;
  // Last and defaulted, so that only the cases that start part way through a file name it.
  std::uint64_t offset = 0;  // of standard input when the program starts
};

TEST(WorkArea, SizedFromTheInputFileOrTheRequest) {
  constexpr std::uint64_t mb32 = 33554432;
  constexpr std::uint64_t mb4 = 4194304;
  constexpr std::uint64_t any = ~std::uint64_t{0};
  // Where the limit refuses the wanted size, the layout drops to 229376 bytes even if more would
  // fit: 4000000 bytes refuse /M8m and still give 229376. A limit of 200000 refuses that too, and
  // the output buffer shrinks from 65536 to 16384, which makes 180224.
  const SizingCase cases[] = {
      // Input that is not a file is sized as a file of 64 MiB, whatever
      // size the double would report for it.
      {"pipe", "", handleTypePipe, 5000000, mb32, any, {0, 2678784, 65536, 65280, 2091008}},
      {"device, fixed length",
       "/F100",
       handleTypeCharDevice,
       0,
       mb32,
       any,
       {0, 7118848, 65536, 65280, 6531072}},
      {"pipe /L1", "/L1", handleTypePipe, 0, mb32, any, {0, 720896, 65536, 65280, 133120}},
      {"pipe, 4 MB", "", handleTypePipe, 0, mb4, any, {0, 1048576, 65536, 24576, 786432}},
      // A cap below the minimum layout, which stops a file, gives a pipe
      // the minimum layout.
      {"pipe, 800 KB", "", handleTypePipe, 0, 800000, any, {0, 229376, 65536, 4096, 131072}},
      {"pipe, memory refused",
       "",
       handleTypePipe,
       0,
       mb32,
       1000000,
       {0, 229376, 65536, 4096, 131072}},
      {"pipe /M224k", "/M224k", handleTypePipe, 0, mb32, any, {0, 229376, 65536, 4096, 131072}},
      {"empty file", "", handleTypeFile, 0, mb32, any, {0, 229376, 65536, 4096, 131072}},
      {"100000 bytes", "", handleTypeFile, 100000, mb32, any, {0, 229376, 65536, 4096, 131072}},
      {"200000 bytes", "", handleTypeFile, 200000, mb32, any, {0, 380928, 65536, 7884, 252320}},
      // Only what the file still holds counts, never less than nothing.
      {"200000 bytes, 100000 read before",
       "",
       handleTypeFile,
       200000,
       mb32,
       any,
       {0, 229376, 65536, 4096, 131072},
       100000},
      {"offset past the end",
       "",
       handleTypeFile,
       10485760,
       mb32,
       any,
       {0, 229376, 65536, 4096, 131072},
       20971520},
      {"10 MiB, 32 MB",
       "",
       handleTypeFile,
       10485760,
       mb32,
       any,
       {0, 2678784, 65536, 65280, 2091008}},
      {"10 MiB, 4 MB", "", handleTypeFile, 10485760, mb4, any, {0, 1048576, 65536, 24576, 786432}},
      {"/F100 1000000 bytes",
       "/F100",
       handleTypeFile,
       1000000,
       mb32,
       any,
       {0, 1146880, 65536, 10012, 1001248}},
      {"/M100k", "/M100k", handleTypeFile, 0, mb32, any, {0, 229376, 65536, 4096, 131072}},
      {"/M1m /L8", "/M1m /L8", handleTypePipe, 0, mb32, any, {0, 1048576, 65536, 61440, 491520}},
      {"/M300000 /L1",
       "/M300000 /L1",
       handleTypePipe,
       0,
       mb32,
       any,
       {0, 300000, 65536, 12924, 131072}},
      {"refused request",
       "/M8m",
       handleTypePipe,
       0,
       mb32,
       4000000,
       {0, 229376, 65536, 4096, 131072}},
      {"smallest fallback",
       "/M8m",
       handleTypePipe,
       0,
       mb32,
       200000,
       {0, 180224, 16384, 4096, 131072}},
      {"file above 4 GiB",
       "",
       handleTypeFile,
       6ull << 30,
       64ull << 30,
       any,
       {0, 2678784, 65536, 65280, 2091008}},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.standardInputType = c.inputType;
    os.standardInputSize = c.fileSize;
    os.standardInputOffset = c.offset;
    // The report's first value must give this entry back.
    os.systemValues.values[17] = c.physical;
    // Room for the path buffers beside the limited work area.
    os.memoryLimit = c.memoryLimit == any ? any : c.memoryLimit + 4 * 260;
    // An assertion, since reported() can only read a complete report.
    ASSERT_EQ(runInProcess(os, "/D " + c.arguments), 0u) << os.standardErrorData;
    const Sizing s = reported(os.standardErrorData);
    EXPECT_EQ(s.physical, c.physical);
    EXPECT_EQ(s.workArea, c.expected.workArea);
    EXPECT_EQ(s.output, c.expected.output);
    // Slots follow the line length: /M1m /L8 gives 491520 / 8 = 61440, and /F100 with 1000000
    // bytes gives 1001248 / 100 = 10012. In these cases the count stays between 4096 and 65280.
    EXPECT_EQ(s.slots, c.expected.slots);
    EXPECT_EQ(s.input, c.expected.input);
    // The parts fill the area without a gap: for 200000 bytes, 65536 + 8 * 7884 + 252320 = 380928.
    EXPECT_EQ(s.output + 8ull * s.slots + s.input, s.workArea);
  }
}

TEST(WorkArea, TooLittleMemoryAndTooSmallAutomaticSize) {
  struct Failure {
    const char* name;
    std::uint64_t physical;
    std::uint64_t limit;
    // Only the last case depends on its rule: its memory is unlimited, so error 87 from the
    // allocation must give a message other than the one for too little memory.
    FaultRule fault;
    Message message;
  };
  const Failure cases[] = {
      // A quarter of 800 KB leaves fewer than 4096 slots.
      {"cap below the minimum", 800000, ~std::uint64_t{0}, failing(Service::open, 5, 99),
       Message::internalMemoryError},
      {"nothing fits", 64ull << 20, 100000, failing(Service::open, 5, 99),
       Message::notEnoughMemory},
      {"other error", 64ull << 20, ~std::uint64_t{0}, failing(Service::allocMem, 87, 2),
       Message::memoryError},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    // It must be a file: a pipe under the same 800000 bytes gets the minimum layout and sorts.
    // Here the quarter, 200000, is below the 229376 that layout takes, and the program ends.
    os.standardInputType = handleTypeFile;
    os.standardInputSize = 100000000;
    os.systemValues.values[17] = c.physical;
    // No room is added for the path buffers, as 100000 is far below even the smallest fallback of
    // 180224.
    os.memoryLimit = c.limit;
    os.faults = {c.fault};
    // Without /M the size is automatic, which the first case needs to reach its message.
    expectEnd(os, "", 2u, c.message);
  }
}

}  // namespace
}  // namespace mirvo::test
