// The operating-system services on Linux, one file for each concern:
// files.cpp (opening, reading, writing and deleting files; the safe form of
// the temporary files is safe_temp_files.cpp's), console.cpp (console text
// and the status line), process.cpp (system values, memory, the
// environment, the command line), signals.cpp (the ending signals and the
// temporary files they remove) and collation_sources.cpp (the user's
// locale, the collation data file and the national-language module's
// answer).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/progress_line.h"
#include "platform/posix/write_ahead.h"

namespace mirvo {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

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
  void adviseReadOnce(Handle handle) override;
  void releaseReadBytes(Handle handle, std::uint64_t offset, std::uint64_t length) override;
  std::uint64_t copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                              std::uint64_t count) override;
  ApiRet DosMove(const char* oldName, const char* newName) override;
  void DosForceDelete(const char* name) override;
  ApiRet DosGetInfoBlocks(std::uint32_t* processId) override;
  ApiRet DosScanEnv(const char* name, const char** value) override;
  ApiRet DosQueryHType(Handle handle, std::uint32_t* type) override;
  ApiRet DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) override;
  ApiRet DosQueryFilePtr(Handle handle, std::uint64_t* offset) override;
  void queryCollateLocale(CollateLocale& locale) override;
  ApiRet openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) override;
  ApiRet queryCollationModule(std::uint32_t country, std::uint32_t codePage,
                              const CollateLocale& locale, ModuleCollation& answer) override;
  ApiRet writeConsoleText(Handle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t* written) override;
  bool consoleIsUtf8() override;
  std::string_view errorText(ApiRet rc) override;
  void removeTempFiles() override;
  void fatalMessageWritten(std::uint32_t exitCode) override;
  void showProgress(const ProgressPoint& point) override;

  // Under an address-space limit the stack may be unable to grow, which the
  // system answers with SIGSEGV. From this call on, such a fault ends the
  // process with `text` (`length` bytes) on standard error, in a UTF-8
  // locale followed by `line` as it stands, and `exitCode`; any other fault
  // ends the process by its signal, the temporary files removed. Call it
  // from `main`.
  void reportStackExhaustion(const char* text, std::uint32_t length, std::string_view line,
                             std::uint32_t exitCode);
  // Ends the process as that fault does, its text written once whichever
  // of the two comes first: for a lack of memory outside the program's
  // blocks, where the stack may not even have room for the way out.
  [[noreturn]] void endForLackOfMemory();
  // The words of the status line of a long sort; without them it is never
  // shown. Call it from `main`.
  void wordProgressWith(ProgressWording wording) { progressLine_.setWording(wording); }

 private:
  ApiRet writeAll(int fd, const void* buffer, std::uint32_t count, std::uint32_t* written);
  // Before sorted output goes to `handle`: the status line, if it may share
  // the screen with it, is erased for good.
  void beforeOutput(Handle handle);
  bool progressWanted();
  void eraseProgress();
  void* loadNlsModule();
  void keepModuleReason(const char* reason);

  int localeIsUtf8_ = -1;  // -1 until the first console write
  // The user's character set, asked of the system once: the console and
  // the collation both need it, and the locale does not change in a run.
  const platform::CharsetName& userCharset();
  std::optional<platform::CharsetName> userCharset_;
  platform::WriteAhead writeAhead_;  // the temporary file being written

  // The status line: asked for at the first progress point (-1 until then),
  // shown while `progressShown_` is not 0 (its length on the terminal).
  int progressState_ = -1;
  // Standard output is neither a regular file nor /dev/null: sorted output
  // may reach the same screen, so its first byte ends the line for good.
  bool outputMayReachTerminal_ = false;
  platform::ProgressLine progressLine_;
  std::uint32_t progressShown_ = 0;
  std::uint64_t startMs_ = 0;
  std::uint64_t inputBytesRead_ = 0;  // DosRead: standard input's bytes so far
  bool inputPipeAsked_ = false;       // DosRead: standard input's pipe grown if it is one
  std::uint64_t inputSize_ = 0;       // a file's size from where reading began; 0 unknown
  void* nlsModule_ = nullptr;
  bool nlsModuleLackedMemory_ = false;  // the last load failed for lack of memory
  // Why a module that is there cannot be used (the loader's words), or "".
  std::array<char, 512> nlsModuleReason_{};
};

// Whether a failed dlopen, whose loader gave `reason` (dlerror), failed for
// lack of memory: the loader says it could not allocate, or it could not
// map a segment and the address space has no room for ICU's libraries.
bool loadFailedForLackOfMemory(const char* reason);

// The running executable's full path, read from the symbolic link `link`
// into `buffer`; nothing when it cannot be read or does not fit, never a
// cut path.
std::optional<std::string_view> programPath(std::span<char> buffer,
                                            const char* link = "/proc/self/exe");

// The program name (the running executable's full path, or argv[0]), a NUL,
// the arguments joined with one blank each, and a NUL.
std::string linuxCommandLine(int argc, char** argv);

}  // namespace mirvo
