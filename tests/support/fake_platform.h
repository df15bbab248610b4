// The test double of the platform layer.
//
// An in-memory system: standard input from a string, standard output and
// error into strings, files in a map, memory from the heap under a limit. Any
// call can be made to fail, once or from then on, with any error number, or
// to transfer fewer bytes than asked; every call is recorded, so that a test
// can sweep a fault over each call a run makes. DosExit throws
// `ProcessExit`, so a test sees the end of the program in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nlsdata/system_collation.h"
#include "platform/platform.h"
#include "platform/posix/read_loop.h"

namespace mirvo {

struct ProcessExit {
  std::uint32_t code;
};

enum class Service {
  querySysInfo,
  allocMem,
  freeMem,
  exit,
  open,
  close,
  read,
  write,
  readAt,
  copyFileBytes,
  move,
  forceDelete,
  getInfoBlocks,
  scanEnv,
  queryHType,
  queryFileInfo,
  queryFilePtr,
  queryCollateLocale,
  openCollationData,
  queryCollationModule,
};

const char* serviceName(Service service);

struct FaultRule {
  std::optional<Service> service;  // any service when empty
  std::optional<Handle> handle;    // any handle when empty (reads and writes)
  std::uint64_t nth = 1;           // the nth matching call, counted from 1
  ApiRet error = 5;                // 0 with `shortTransfer`: a short count, no error
  bool persistent = false;         // every matching call from the nth on
  bool shortTransfer = false;      // read or write half of what was asked
};

// The nth call of `service` fails with `error`; from then on when `persistent`.
inline FaultRule failing(Service service, ApiRet error = 5, std::uint64_t nth = 1,
                         bool persistent = false) {
  FaultRule rule;
  rule.service = service;
  rule.error = error;
  rule.nth = nth;
  rule.persistent = persistent;
  return rule;
}

// The nth read or write on `handle` transfers half of what was asked.
inline FaultRule shortTransfer(Service service, Handle handle, std::uint64_t nth = 1,
                               ApiRet error = 0) {
  FaultRule rule;
  rule.service = service;
  rule.handle = handle;
  rule.nth = nth;
  rule.error = error;
  rule.shortTransfer = true;
  return rule;
}

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // ---- What the system reports ----
  SystemValues systemValues;
  std::string standardInputData;
  std::uint32_t standardInputType = handleTypePipe;
  std::optional<std::uint64_t> standardInputSize;  // default: the data's size
  // Bytes of the file read before the program started: its offset then.
  // The data above is what follows them.
  std::uint64_t standardInputOffset = 0;
  std::uint32_t readChunk = 0xFFFFFFFFu;  // most bytes one read gives
  // Most bytes one system read of an opened file gives; DosRead reads the
  // file again until the count or its end, as the real layer does.
  std::uint32_t fileReadChunk = platform::largestSystemRead;
  bool standardOutputClosed = false;
  // The locale's character set is UTF-8: a message's line in English follows it.
  bool consoleUtf8 = false;
  std::uint32_t processId = 1234;
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> files;
  std::uint64_t memoryLimit = ~std::uint64_t{0};
  // The locale's name is the first of LC_ALL, LC_COLLATE and LANG in
  // `environment`; its character set this.
  std::string charset = "UTF-8";
  // Where the collation data file may lie, in the order tried: names of
  // `files`. None by default, so the module makes every table.
  std::vector<std::string> collationDataPlaces;
  // The module's answer: the byte weights (byte order without it), and the
  // character weights, given in their byte form (without it every code
  // page is a byte code page). An error of either is the module's.
  std::function<ApiRet(std::uint32_t, std::uint32_t, std::array<std::uint8_t, 256>&)> collate;
  std::function<ApiRet(std::uint32_t, std::uint32_t, CharacterCollation&)> characterCollate;

  // ---- Faults ----
  std::vector<FaultRule> faults;

  // ---- What the program did ----
  std::string standardOutputData;
  std::string standardErrorData;
  // The byte count of each write to standard error, in order: one a message.
  std::vector<std::uint32_t> standardErrorWrites;
  std::vector<Service> calls;
  std::vector<std::string> deleted;
  // The temporary files that removeTempFiles deleted.
  std::vector<std::string> removedAtEnd;
  // The exit code that the end of a fatal error announced after its message.
  std::optional<std::uint32_t> fatalExitCode;
  std::uint64_t memoryInUse = 0;
  std::uint64_t largestBlock = 0;
  std::vector<ProgressPoint> progress;  // every point the program told
  std::size_t openFileCount() const { return open_.size(); }

  ApiRet DosQuerySysInfo(SystemValues& values) override;
  ApiRet DosAllocMem(void** base, std::uint32_t size) override;
  void DosFreeMem(void* base, std::uint32_t size) override;
  [[noreturn]] void DosExit(std::uint32_t exitCode) override;
  ApiRet DosOpen(const char* name, OpenUse use, Handle* handle) override;
  ApiRet DosClose(Handle handle) override;
  ApiRet DosRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* got) override;
  ApiRet DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                  std::uint32_t* written) override;
  ApiRet readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override;
  // Copies all it is asked to, as the system does between two files; a
  // fault on `to` makes it copy half (a short transfer) or nothing.
  std::uint64_t copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                              std::uint64_t count) override;
  ApiRet DosMove(const char* oldName, const char* newName) override;
  void DosForceDelete(const char* name) override;
  void removeTempFiles() override;
  void fatalMessageWritten(std::uint32_t exitCode) override { fatalExitCode = exitCode; }
  bool consoleIsUtf8() override { return consoleUtf8; }
  ApiRet DosGetInfoBlocks(std::uint32_t* processId) override;
  ApiRet DosScanEnv(const char* name, const char** value) override;
  ApiRet DosQueryHType(Handle handle, std::uint32_t* type) override;
  ApiRet DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) override;
  ApiRet DosQueryFilePtr(Handle handle, std::uint64_t* offset) override;
  void queryCollateLocale(CollateLocale& locale) override;
  ApiRet openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) override;
  ApiRet queryCollationModule(std::uint32_t country, std::uint32_t codePage,
                              const CollateLocale& locale, ModuleCollation& answer) override;
  void showProgress(const ProgressPoint& point) override { progress.push_back(point); }

 private:
  struct OpenFile {
    std::string name;
    OpenUse use;
    std::uint64_t position = 0;
  };
  // Records the call and answers the fault that applies to it, if any.
  const FaultRule* fault(Service service, std::optional<Handle> handle = std::nullopt);

  std::map<Handle, OpenFile> open_;
  std::set<std::string> tempFiles_;  // created by this process, under their present names
  std::map<void*, std::uint32_t> blocks_;
  Handle nextHandle_ = 3;
  std::uint64_t inputPosition_ = 0;
  std::map<std::size_t, std::uint64_t> matches_;  // per rule, matching calls so far
};

}  // namespace mirvo
