// The fault sweep: every platform call that a sort makes is made to fail.
//
// Each scenario runs once without faults, which gives the list of calls the
// run makes (`FakePlatform::calls`) and checks the output. Then, for every
// call in that list, counted in `calls` order over all services, the run is
// repeated with that call failing once and again failing from then on, for
// the error numbers that the call can meet on Linux, and, for reads and
// writes, with a short transfer. Because the program and the double are
// deterministic, the repeated run makes the same calls up to the fault.
//
// Every run must end in one of two ways: exit 0 with exactly the correct
// output and no temporary file left, or exit 2 with exactly one message on
// standard error, the one that the step making the failed call raises, and
// no temporary file left either; standard output then holds a prefix of the
// correct output. Memory is given
// back in both cases. Calls whose result the program never looks at
// (DosFreeMem, DosForceDelete), queryCollateLocale, which cannot fail, and
// DosExit are not swept. A fault while the collation data file is looked
// for or read passes the file over, so the module's table must follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "nlsdata/collation_data.h"
#include "support/in_process.h"

namespace mirvo::test {
namespace {

// The double, also noting what the sweep needs to name the step behind a
// call: the use of every open, the handle of every read and write.
//
// Messages bypass the faults: the program never looks at the result of
// writing one, and a persistent write fault would otherwise swallow the
// very message that the sweep checks.
class SweepPlatform : public FakePlatform {
 public:
  std::vector<OpenUse> openUses;
  std::vector<Handle> readHandles;
  std::vector<Handle> positionedReadHandles;
  std::vector<Handle> writeHandles;
  std::vector<std::uint32_t> writeCounts;
  std::vector<Handle> copyHandles;
  std::map<Handle, OpenUse> handleUses;
  int messagesWritten = 0;

  ApiRet DosOpen(const char* name, OpenUse use, Handle* handle) override {
    openUses.push_back(use);
    const ApiRet rc = FakePlatform::DosOpen(name, use, handle);
    if (rc == noError) handleUses[*handle] = use;
    return rc;
  }
  ApiRet DosRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* got) override {
    readHandles.push_back(handle);
    return FakePlatform::DosRead(handle, buffer, count, got);
  }
  ApiRet readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
    positionedReadHandles.push_back(handle);
    return FakePlatform::readAt(handle, offset, buffer, count, got);
  }
  std::uint64_t copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                              std::uint64_t count) override {
    copyHandles.push_back(to);
    return FakePlatform::copyFileBytes(from, offset, to, count);
  }
  ApiRet DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                  std::uint32_t* written) override {
    writeHandles.push_back(handle);
    writeCounts.push_back(count);
    return FakePlatform::DosWrite(handle, buffer, count, written);
  }
  // The stretches of `calls` from the opening of a collation data file to
  // its close, both included.
  std::vector<std::pair<std::size_t, std::size_t>> collationDataSpans;

  ApiRet openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) override {
    const ApiRet rc = FakePlatform::openCollationData(place, handle, size);
    collationDataSpans.emplace_back(calls.size() - 1, calls.size() - 1);
    if (rc == noError) collationData_ = *handle;
    return rc;
  }
  ApiRet DosClose(Handle handle) override {
    const ApiRet rc = FakePlatform::DosClose(handle);
    if (collationData_ == handle) {
      collationDataSpans.back().second = calls.size() - 1;
      collationData_.reset();
    }
    return rc;
  }
  bool readingCollationData(std::size_t k) const {
    return std::any_of(collationDataSpans.begin(), collationDataSpans.end(),
                       [k](const auto& span) { return span.first <= k && k <= span.second; });
  }
  ApiRet writeConsoleText(Handle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t* written) override {
    if (handle != standardError)
      return FakePlatform::writeConsoleText(handle, buffer, count, written);
    ++messagesWritten;
    standardErrorData.append(static_cast<const char*>(buffer), count);
    *written = count;
    return noError;
  }

 private:
  std::optional<Handle> collationData_;
};

struct Scenario {
  const char* arguments = "";
  std::string input;
  std::uint32_t inputType = handleTypePipe;
  std::uint32_t readChunk = 0xFFFFFFFFu;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> environment;
  std::string output;
  std::size_t handlesKept = 0;  // the table file stays open until the end, on purpose
  std::size_t passes = 0;       // merge passes of the clean run
  // The input is more than the input buffer holds. Standard input that
  // halves every read from some read on then makes the program ask for one
  // byte and take the none it gets for the input's end, as it must: those
  // runs sort less than the input and are not swept.
  bool inputOutgrowsBuffer = false;
  // Where the collation data file may lie, and the module's table.
  std::vector<std::string> collationDataPlaces;
  std::optional<std::array<std::uint8_t, 256>> moduleTable;
};

// 3 batches of 4095 lines in the minimum work area: fan-in 2, so the runs
// go 3 -> 2 -> standard output, two passes, the first with a group of a
// single run. Lines are kept short so that each run is one write.
Scenario twoMergePasses() {
  Scenario s;
  s.arguments = "/U /A /M224k";
  std::vector<std::string> lines;
  for (int i = 0; i < 3 * 4095; ++i) lines.push_back(std::to_string((i * 7919) % 1009));
  for (const std::string& line : lines) s.input += line + "\n";
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) s.output += line + "\n";
  s.environment["TMP"] = "/tmp";
  s.passes = 2;
  return s;
}

// Input in order, 6 runs in the minimum work area, which take three passes:
// the runs of the second pass are larger than two run buffers, so that its
// merge reads each run's end and the system copies the rest to the next
// temporary file, and the third pass copies to standard output.
Scenario presortedRuns() {
  Scenario s;
  s.arguments = "/U /A /M224k";
  for (int i = 0; i < 4 * 4095; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%08d presorted line of some forty bytes\n", i);
    s.input += line;
  }
  s.output = s.input;
  s.environment["TMP"] = "/tmp";
  s.passes = 3;
  s.inputOutgrowsBuffer = true;
  return s;
}

Scenario oneBatch() {
  Scenario s;
  s.arguments = "";
  s.input = "pear\r\napple\r\nfig\r\n\r\nbanana";
  s.readChunk = 5;  // several reads, line ends cut between them
  s.output = "\r\napple\r\nbanana\r\nfig\r\npear\r\n";
  return s;
}

// The bytes in reverse order.
std::array<std::uint8_t, 256> reversedTable() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(255 - b);
  return table;
}

Scenario tableFile() {
  const std::array<std::uint8_t, 256> reversed = reversedTable();
  Scenario s;
  s.arguments = "/U /Otab";
  s.input = "a\nc\nb\nab\n";
  s.files["tab"] = std::string(reversed.begin(), reversed.end());
  s.output = "c\nb\na\nab\n";
  s.handlesKept = 1;
  return s;
}

Scenario fixedLengthFile() {
  Scenario s;
  s.arguments = "/F8";
  s.input = "zz\r\nzz\r\nmmmmmmmmaaaaaaaa\r\n\r\n\r\n\r\naaaaaaa\x1a";
  s.inputType = handleTypeFile;
  s.output =
      "\r\n\r\n\r\n\r\naaaaaaa\x1a"
      "aaaaaaaammmmmmmmzz\r\nzz\r\n";
  return s;
}

// The data file and the module hold the same table: a fault while the
// file is read passes it over, and the module gives the table instead.
Scenario collationDataFile() {
  Scenario s;
  s.arguments = "/C49,850";
  s.input = "a\nc\nb\n";
  s.output = "c\nb\na\n";
  SystemCollation german;
  german.table = reversedTable();
  const std::vector<std::uint8_t> data = nlsdata::makeCollationData({{49, 850, german, {}}});
  s.files["/opt/mirvo/bin/mirvo-collate.dat"] = std::string(data.begin(), data.end());
  s.collationDataPlaces = {"/opt/mirvo/lib/mirvo-collate.dat", "/opt/mirvo/bin/mirvo-collate.dat"};
  s.moduleTable = german.table;
  return s;
}

// A scenario by its name, made only by the test that runs it: every start
// of the test program registers the tests, and the inputs of the large
// scenarios take a while to make.
struct ScenarioMaker {
  const char* name;
  Scenario (*make)();
};

// gtest names the scenario instead of dumping its address.
void PrintTo(const ScenarioMaker& maker, std::ostream* out) { *out << maker.name; }

constexpr ScenarioMaker scenarioMakers[] = {
    {"OneBatch", oneBatch},
    {"TwoMergePasses", twoMergePasses},
    {"PresortedRuns", presortedRuns},
    {"TableFile", tableFile},
    {"FixedLengthFile", fixedLengthFile},
    {"CollationDataFile", collationDataFile},
};

// One way of failing a call.
struct Fault {
  ApiRet error;  // 0 with a short transfer
  bool shortTransfer;
  bool persistent;
};

// The error numbers that each service can meet on Linux (8 is ENOMEM as the
// layer reports it), each once and from then on; reads and writes also come
// back short.
std::vector<Fault> faultsFor(Service service) {
  std::vector<ApiRet> errors;
  switch (service) {
    case Service::allocMem:
      errors = {8, 13};
      break;
    case Service::write:
      errors = {28, 5, 32, 27};
      break;
    case Service::open:
      errors = {13, 28, 5};
      break;
    case Service::close:
      errors = {5, 28};
      break;
    case Service::move:
      errors = {13, 28};
      break;
    case Service::queryCollationModule:
      errors = {5, 8};
      break;
    case Service::readAt:
      errors = {5, errorPositioning};
      break;
    default:
      errors = {5};
      break;
  }
  std::vector<Fault> faults;
  for (bool persistent : {false, true}) {
    for (ApiRet error : errors) faults.push_back({error, false, persistent});
    if (service == Service::read || service == Service::readAt || service == Service::write ||
        service == Service::copyFileBytes) {
      faults.push_back({0, true, persistent});
    }
  }
  return faults;
}

bool swept(Service service) {
  return service != Service::freeMem && service != Service::forceDelete &&
         service != Service::exit && service != Service::queryCollateLocale;
}

// One call of the clean run, named by its service, its number among the
// calls of that service, and what the step that made it was doing.
struct Call {
  Service service = Service::exit;
  std::uint64_t nth = 0;              // among all calls of the service, from 1
  std::optional<Handle> handle;       // reads and writes
  std::uint64_t nthOnHandle = 0;      // among the service's calls on that handle
  std::optional<OpenUse> use;         // opens, and reads of an opened file
  std::uint32_t count = 0;            // writes
  bool readingCollationData = false;  // made while the collation data file was open
};

Call describe(const SweepPlatform& clean, Service service, std::uint64_t nth) {
  Call call;
  call.service = service;
  call.nth = nth;
  const std::size_t i = static_cast<std::size_t>(nth - 1);
  const std::vector<Handle>* handles = nullptr;
  if (service == Service::open) call.use = clean.openUses[i];
  if (service == Service::read) handles = &clean.readHandles;
  if (service == Service::readAt) handles = &clean.positionedReadHandles;
  if (service == Service::copyFileBytes) handles = &clean.copyHandles;
  if (service == Service::write) {
    handles = &clean.writeHandles;
    call.count = clean.writeCounts[i];
  }
  if (handles != nullptr) {
    const Handle h = (*handles)[i];
    call.handle = h;
    call.nthOnHandle = static_cast<std::uint64_t>(
        std::count(handles->begin(), handles->begin() + static_cast<std::ptrdiff_t>(i) + 1, h));
    if (auto it = clean.handleUses.find(h); it != clean.handleUses.end()) call.use = it->second;
  }
  return call;
}

FaultRule ruleFor(const Call& call, const Fault& fault) {
  if (!fault.shortTransfer) return failing(call.service, fault.error, call.nth, fault.persistent);
  // From then on on the same handle, so that short reads of standard input
  // stay what they are on a pipe, and do not reach the temporary file.
  FaultRule rule = shortTransfer(call.service, *call.handle, call.nthOnHandle);
  rule.persistent = fault.persistent;
  return rule;
}

// The message that the step behind the call raises, or nothing when the
// program copes with the fault and must still sort correctly.
std::optional<Message> expectedMessage(const Call& call, const Fault& fault) {
  // The file is passed over, and the module gives the table.
  if (call.readingCollationData) return std::nullopt;
  switch (call.service) {
    case Service::querySysInfo:
      return Message::sysInfoFailed;
    case Service::allocMem:
      if (fault.error != errorNotEnoughMemory) return Message::memoryError;
      // The first block is the path buffers; a work area that is refused
      // for lack of memory falls back to the smaller fixed layouts.
      if (call.nth == 1 || fault.persistent) return Message::notEnoughMemory;
      return std::nullopt;
    case Service::open:
      switch (*call.use) {
        case OpenUse::tableFile:
          return Message::cannotOpenTable;
        case OpenUse::tempWrite:
          return Message::cannotOpenTempWrite;
        case OpenUse::tempRead:
          return Message::cannotOpenTempRead;
      }
      return std::nullopt;
    case Service::close:
      return Message::cannotCloseTemp;
    case Service::read:
      if (*call.handle == standardInput) {
        if (fault.shortTransfer) return std::nullopt;
        return Message::inputReadError;
      }
      if (call.use != OpenUse::tableFile) return Message::tempReadError;
      // A table read that comes short is followed by another; halving every
      // read ends in one that gives nothing.
      if (fault.shortTransfer && !fault.persistent) return std::nullopt;
      return Message::tableReadError;
    case Service::write:
      if (fault.shortTransfer && call.count == 0) return std::nullopt;
      return Message::writeError;
    case Service::readAt:
      return fault.error == errorPositioning ? Message::tempSeekError : Message::tempReadError;
    case Service::copyFileBytes:
      return std::nullopt;  // the merge moves the rest itself
    case Service::move:
      return Message::cannotRenameTemp;
    case Service::getInfoBlocks:
      return Message::infoBlocksFailed;
    case Service::scanEnv:
      return std::nullopt;  // TMP counts as not set: the current directory
    case Service::queryHType:
      return Message::handleTypeFailed;
    case Service::queryFileInfo:
    case Service::queryFilePtr:
      return Message::fileInfoFailed;
    case Service::openCollationData:
      return std::nullopt;  // the file counts as missing
    case Service::queryCollationModule:
      return fault.error == errorNotEnoughMemory ? Message::notEnoughMemory
                                                 : Message::noCountryInfo;
    case Service::queryCollateLocale:
    case Service::freeMem:
    case Service::forceDelete:
    case Service::exit:
      break;
  }
  return std::nullopt;
}

std::string describeFault(const Call& call, const Fault& fault, std::size_t k) {
  std::string text = "call " + std::to_string(k + 1) + " (" + serviceName(call.service) + " #" +
                     std::to_string(call.nth);
  if (call.handle) text += " on handle " + std::to_string(*call.handle);
  text += ") ";
  text += fault.shortTransfer ? "short" : "error " + std::to_string(fault.error);
  text += fault.persistent ? " from then on" : " once";
  return text;
}

void prepare(SweepPlatform& os, const Scenario& s) {
  os.standardInputData = s.input;
  os.standardInputType = s.inputType;
  os.readChunk = s.readChunk;
  os.files = s.files;
  os.environment = s.environment;
  os.collationDataPlaces = s.collationDataPlaces;
  if (s.moduleTable) {
    os.collate = [table = *s.moduleTable](std::uint32_t, std::uint32_t,
                                          std::array<std::uint8_t, 256>& out) {
      out = table;
      return noError;
    };
  }
}

// A message as a diagnostic shows it, without its CR LF.
std::string shown(std::string text) {
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

// What is wrong with the end of a run, or empty.
std::string judge(const SweepPlatform& os, std::uint32_t code, const Scenario& s,
                  const std::optional<Message>& expected) {
  std::string wrong;
  const auto note = [&wrong](const std::string& what) {
    wrong += (wrong.empty() ? "" : "; ") + what;
  };
  if (os.memoryInUse != 0) note("memory left in use: " + std::to_string(os.memoryInUse));
  if (!expected) {
    if (code != 0) note("exit " + std::to_string(code) + " instead of 0");
    if (os.standardOutputData != s.output) note("wrong output");
    if (!os.standardErrorData.empty()) note("unexpected message: " + shown(os.standardErrorData));
    if (os.openFileCount() != s.handlesKept) note("handles left open");
    if (os.files.size() != s.files.size()) note("temporary file left behind");
    return wrong;
  }
  if (code != 2) note("exit " + std::to_string(code) + " instead of 2");
  if (os.files != s.files) note("temporary file left behind");
  if (os.messagesWritten != 1 || os.standardErrorData != messageBytes(*expected)) {
    note("standard error holds \"" + shown(os.standardErrorData) + "\" instead of \"" +
         shown(messageBytes(*expected)) + "\"");
  }
  if (s.output.compare(0, os.standardOutputData.size(), os.standardOutputData) != 0 ||
      os.standardOutputData.size() > s.output.size()) {
    note("output is not a prefix of the correct output");
  }
  return wrong;
}

class FaultSweep : public ::testing::TestWithParam<ScenarioMaker> {};

TEST_P(FaultSweep, EveryFailedCallEndsWithItsMessageOrTheCorrectOutput) {
  const Scenario s = GetParam().make();
  SweepPlatform clean;
  prepare(clean, s);
  const std::uint32_t cleanCode = runInProcess(clean, s.arguments);
  ASSERT_EQ(judge(clean, cleanCode, s, std::nullopt), "");
  ASSERT_EQ(
      static_cast<std::size_t>(std::count(clean.calls.begin(), clean.calls.end(), Service::move)),
      s.passes);

  std::vector<std::string> failures;
  std::map<Service, std::uint64_t> seen;
  std::size_t callsSwept = 0;
  std::size_t runs = 0;
  for (std::size_t k = 0; k < clean.calls.size(); ++k) {
    const Service service = clean.calls[k];
    const std::uint64_t nth = ++seen[service];
    if (!swept(service)) continue;
    ++callsSwept;
    Call call = describe(clean, service, nth);
    call.readingCollationData = clean.readingCollationData(k);
    for (const Fault& fault : faultsFor(service)) {
      if (s.inputOutgrowsBuffer && call.handle == standardInput && service == Service::read &&
          fault.shortTransfer && fault.persistent) {
        continue;
      }
      SweepPlatform os;
      prepare(os, s);
      os.faults = {ruleFor(call, fault)};
      const std::uint32_t code = runInProcess(os, s.arguments);
      ++runs;
      std::string wrong;
      if (os.calls.size() <= k || os.calls[k] != service) {
        wrong = "the run did not reach the call";
      } else {
        wrong = judge(os, code, s, expectedMessage(call, fault));
      }
      if (!wrong.empty()) failures.push_back(describeFault(call, fault, k) + ": " + wrong);
    }
  }
  RecordProperty("calls", static_cast<int>(clean.calls.size()));
  RecordProperty("callsSwept", static_cast<int>(callsSwept));
  RecordProperty("runs", static_cast<int>(runs));
  std::string report;
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) report += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs went wrong:\n"
                                << report;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(scenarioMakers),
                         [](const ::testing::TestParamInfo<ScenarioMaker>& scenario) {
                           return std::string(scenario.param.name);
                         });

}  // namespace
}  // namespace mirvo::test
