// The operating-system services that MIRVO calls, gathered in one interface.
//
// Every subsystem reaches the system only through a `Platform`: the POSIX
// implementation (posix_platform.h) for the real program, the test double
// (fake_platform.h) for unit tests, which can answer any call with any value
// or failure. Each service returns 0 on success and an error number
// otherwise; callers only test for 0, except where a comment says more.
//
// The contract of every service, which tests/platform/contract_test.cpp
// holds both implementations to:
//  - On failure a service leaves its out-values (handle, base, value, type,
//    size, the system values, the module's answer) as they were, so a
//    caller needs no reset; only the counts of DosRead and DosWrite are
//    always set.
//  - Short counts are legal: DosRead may give fewer bytes than asked from a
//    pipe or a terminal, but from a regular file only at its end; DosWrite
//    gives fewer than asked only together with an error.
//  - Both implementations answer with the error numbers below; the POSIX
//    layer maps errno onto them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mirvo {

using Handle = std::uint32_t;
using ApiRet = std::uint32_t;

inline constexpr Handle standardInput = 0;
inline constexpr Handle standardOutput = 1;
inline constexpr Handle standardError = 2;

// The error numbers, as the system numbers them. Callers tell apart only
// errorNotEnoughMemory; the rest say what failed, for tests and readers.
inline constexpr ApiRet noError = 0;
// A failure with no number of its own.
inline constexpr ApiRet errorGeneral = 1;
// ENOENT.
inline constexpr ApiRet errorFileNotFound = 2;
// ENOTDIR.
inline constexpr ApiRet errorPathNotFound = 3;
// EACCES, EPERM, ELOOP, EISDIR, EROFS, and a temporary file not the user's.
inline constexpr ApiRet errorAccessDenied = 5;
// EBADF.
inline constexpr ApiRet errorInvalidHandle = 6;
// ENOMEM.
inline constexpr ApiRet errorNotEnoughMemory = 8;
// EWOULDBLOCK: a file that another holder has locked.
inline constexpr ApiRet errorSharingViolation = 32;
// EINVAL.
inline constexpr ApiRet errorInvalidParameter = 87;
// ENOSPC, EDQUOT.
inline constexpr ApiRet errorDiskFull = 112;
// An environment variable that is not set.
inline constexpr ApiRet errorEnvVarNotFound = 203;
// `readAt` could not position: beyond every other number.
inline constexpr ApiRet errorPositioning = 0x10000;
// What the national-language module answers beyond the system's numbers:
// it is there but cannot be loaded, or is of another version; it knows no
// collation for the country (or the locale) asked for; it knows no
// character set of single bytes or UTF-8 for the code page asked for.
inline constexpr ApiRet errorModuleUnusable = 0x10001;
inline constexpr ApiRet errorUnknownCountry = 0x10002;
inline constexpr ApiRet errorUnknownCodePage = 0x10003;

// The system values 1 to 25, numbered as the system numbers them. Physical
// memory (17) exceeds 32 bits on today's machines, so all values are kept in
// 64 bits here; the program reads them through the named accessors.
struct SystemValues {
  std::array<std::uint64_t, 26> values{};  // index 0 unused

  std::uint64_t value(int n) const { return values[static_cast<std::size_t>(n)]; }
  std::uint32_t maximumPathLength() const { return static_cast<std::uint32_t>(values[1]); }
  std::uint32_t pageSize() const { return static_cast<std::uint32_t>(values[10]); }
  std::uint32_t majorVersion() const { return static_cast<std::uint32_t>(values[11]); }
  std::uint32_t minorVersion() const { return static_cast<std::uint32_t>(values[12]); }
  std::uint64_t totalPhysicalMemory() const { return values[17]; }
};

// The three ways the program opens a file. The locks are advisory (flock):
// they keep off other processes that lock the same file, not those that
// open it without a lock.
enum class OpenUse {
  tempWrite,  // create if new, replace if present; write only; an exclusive lock
  tempRead,   // open if present, fail if new; read only; an exclusive lock
  tableFile,  // open if present, fail if new; read only; a shared lock
};

// Handle type as DosQueryHType reports it: the low byte is 0 for a file.
inline constexpr std::uint32_t handleTypeFile = 0;
inline constexpr std::uint32_t handleTypeCharDevice = 1;
inline constexpr std::uint32_t handleTypePipe = 2;

// The user's locale as the system collating table reads it: the name of
// the locale that orders text, and the character set of the user's locale.
struct CollateLocale {
  // The first non-empty of LC_ALL, LC_COLLATE and LANG, valid until the
  // process ends; nullptr when none is set.
  const char* name = nullptr;
  std::array<char, 64> charset{};  // ends with a NUL
};

// The number of places where the collation data file may lie, as
// openCollationData numbers them: beside the program, and in its library
// directory.
inline constexpr std::uint32_t collationDataPlaceCount = 2;

// What the national-language module answers for a country and code page:
// the byte weights, and for a UTF-8 code page the collator's primary
// weights in their byte form (nlsdata/primary_weights_data.h), unchecked.
struct ModuleCollation {
  std::array<std::uint8_t, 256> table{};
  bool utf8 = false;
  std::vector<std::uint8_t> primary;
};

// Where a long sort stands: while batches are read and sorted, `pass` is 0;
// in merge pass k of an expected n, `pass` is k and `passes` n, and
// `passBytes` the bytes of the pass's input file merged so far.
struct ProgressPoint {
  std::uint32_t pass = 0;
  std::uint32_t passes = 0;
  std::uint64_t passBytes = 0;
};

// The words of the status line for `point`, which the layer that draws the
// line is handed: put into `text`, cut at its end; the number of chars.
// `bytesRead` is what standard input has given so far, `inputSize` what a
// file on standard input held when reading began (0: not known).
using ProgressWording = std::size_t (*)(const ProgressPoint& point, std::uint64_t bytesRead,
                                        std::uint64_t inputSize, std::span<char> text);

// The services' names follow one rule: a service with the shape of the
// classic system call the program was designed around keeps that call's
// name (DosOpen, DosRead, DosScanEnv ...), with its arguments and
// results; a service that this layer adds for Linux (readAt, adviseReadOnce,
// releaseReadBytes, copyFileBytes, removeTempFiles, queryCollateLocale, openCollationData,
// queryCollationModule, writeConsoleText, showProgress) is named as the
// rest of the code is.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual ApiRet DosQuerySysInfo(SystemValues& values) = 0;
  // A committed, readable, writable, zero-filled block of `size` bytes.
  virtual ApiRet DosAllocMem(void** base, std::uint32_t size) = 0;
  // `size` is the size given to DosAllocMem for this block.
  virtual void DosFreeMem(void* base, std::uint32_t size) = 0;
  // Ends the whole process with `exitCode`. The test double throws
  // `ProcessExit` instead, so that tests see the end in-process.
  [[noreturn]] virtual void DosExit(std::uint32_t exitCode) = 0;
  // errorFileNotFound for a file to be read that is not there,
  // errorSharingViolation for a file that another holder has locked.
  virtual ApiRet DosOpen(const char* name, OpenUse use, Handle* handle) = 0;
  // The handle is released even when the close reports an error (as Linux
  // releases a descriptor whose close was interrupted); errorInvalidHandle
  // for a handle that is not open.
  virtual ApiRet DosClose(Handle handle) = 0;
  // `*got` is the number of bytes read, 0 at the end of the data and on
  // failure.
  virtual ApiRet DosRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* got) = 0;
  // Writes everything unless a write fails; `*written` is then short.
  virtual ApiRet DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t* written) = 0;
  // Reads `count` bytes from `offset` bytes after the start of the file,
  // fewer only where the file ends, in one call and without moving to the
  // offset first: where the file pointer stands afterwards is not said.
  // `*got` is the number of bytes read, 0 on failure. A failure to position
  // gives `errorPositioning`, a failed read any other error.
  virtual ApiRet readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                        std::uint32_t* got) = 0;
  // Hints for a temporary file, best-effort and without result: the file
  // is about to be read once, front to back in a few streams; and the
  // `length` bytes at `offset` have been read and will not be read again,
  // so the layer may give their storage back.
  virtual void adviseReadOnce(Handle) {}
  virtual void releaseReadBytes(Handle, std::uint64_t, std::uint64_t) {}
  // Copies `count` bytes from `offset` bytes after the start of the file
  // `from` (a temporary input file) to `to` where its writes go next (the
  // temporary output file, or standard output), inside the system and past
  // the program's memory, where the system can. Gives the bytes copied,
  // which may be fewer than asked, none at all, whatever the reason: the
  // caller moves the rest through readAt and DosWrite itself, and a failure
  // that stopped the copy meets it there, with that call's message. So
  // nothing can fail here.
  virtual std::uint64_t copyFileBytes(Handle /*from*/, std::uint64_t /*offset*/, Handle /*to*/,
                                      std::uint64_t /*count*/) {
    return 0;
  }
  // errorFileNotFound when `oldName` is not there. The program deletes
  // `newName` first; the Linux layer does not replace a file that is still
  // there (another process's), the double does.
  virtual ApiRet DosMove(const char* oldName, const char* newName) = 0;
  virtual void DosForceDelete(const char* name) = 0;
  // Deletes the temporary files that this process created and still holds,
  // under the names they now have; nothing else. The end of a fatal error
  // calls it after its message: the files are of no use to anyone then.
  virtual void removeTempFiles() = 0;
  // The end of a fatal error calls it once its message is out, before it
  // removes the temporary files and ends with `exitCode`: where something
  // fails on the rest of the way (a stack that cannot grow), the process
  // ends with that code and writes no second message.
  virtual void fatalMessageWritten(std::uint32_t /*exitCode*/) {}
  virtual ApiRet DosGetInfoBlocks(std::uint32_t* processId) = 0;
  // `*value` points at the value text, valid until the process ends;
  // errorEnvVarNotFound when the variable is absent.
  virtual ApiRet DosScanEnv(const char* name, const char** value) = 0;
  virtual ApiRet DosQueryHType(Handle handle, std::uint32_t* type) = 0;
  virtual ApiRet DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) = 0;
  // The current offset of the handle from the start of its file: where the
  // next read begins (for standard input, what was read before the program
  // started, such as a header that the shell took off).
  virtual ApiRet DosQueryFilePtr(Handle handle, std::uint64_t* offset) = 0;
  // The user's locale, as the system collating table reads it. Nothing can
  // fail.
  virtual void queryCollateLocale(CollateLocale& locale) = 0;
  // Opens the collation data file at the `place`th of the places where it
  // may lie (0 to collationDataPlaceCount - 1, in the order to try them),
  // to be read with readAt and closed with DosClose, and gives its size.
  // errorInvalidParameter for a place that the layer does not know;
  // another error where no regular file can be opened.
  virtual ApiRet openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) = 0;
  // The national-language module's answer for `country` and `codePage`
  // (0 meaning the current one of `locale`), as the module gives it.
  // errorNotEnoughMemory when memory ran out while the module was loaded or
  // the table was made, errorFileNotFound when there is no module to load,
  // errorModuleUnusable when one is there that cannot be used (errorText
  // gives the loader's reason), errorUnknownCountry or errorUnknownCodePage
  // when the module knows no collation for the country or no character set
  // for the code page, errorGeneral when it has no table for the pair
  // otherwise.
  virtual ApiRet queryCollationModule(std::uint32_t country, std::uint32_t codePage,
                                      const CollateLocale& locale, ModuleCollation& answer) = 0;

  // Writes code page 437 text meant for a person (messages, the usage
  // screen, the report); the layer may convert it for the terminal it
  // reaches. DosWrite always writes the bytes as they are.
  virtual ApiRet writeConsoleText(Handle handle, const void* buffer, std::uint32_t count,
                                  std::uint32_t* written) {
    return DosWrite(handle, buffer, count, written);
  }

  // Whether console text goes out as UTF-8 (the locale's character set is
  // UTF-8): each message is then followed by a line in English that names
  // what it is about. False: the messages alone, as they stand.
  virtual bool consoleIsUtf8() { return false; }
  // The system's own words, in English, for the failure of the last service
  // that failed, when it gave `rc`; otherwise words for the error number.
  virtual std::string_view errorText(ApiRet rc) { return errorNumberText(rc); }
  static std::string_view errorNumberText(ApiRet rc) {
    switch (rc) {
      case errorFileNotFound:
        return "No such file or directory";
      case errorPathNotFound:
        return "Not a directory";
      case errorAccessDenied:
        return "Permission denied";
      case errorInvalidHandle:
        return "Bad file descriptor";
      case errorNotEnoughMemory:
        return "Cannot allocate memory";
      case errorSharingViolation:
        return "Locked by another process";
      case errorInvalidParameter:
        return "Invalid argument";
      case errorDiskFull:
        return "No space left on device";
      case errorEnvVarNotFound:
        return "Not set";
      case errorPositioning:
        return "Illegal seek";
      case errorModuleUnusable:
        return "the module cannot be loaded";
      case errorUnknownCountry:
        return "no collation for the country";
      case errorUnknownCodePage:
        return "no character set for the code page";
      default:
        return "Input/output error";
    }
  }

  // Where a long sort stands, told once per batch and once per run-buffer
  // refill; the layer may show it as a status line on a terminal, which it
  // erases before any other text on standard error, before sorted output
  // reaches a terminal, and at the end. Nothing can fail.
  virtual void showProgress(const ProgressPoint&) {}
};

}  // namespace mirvo
