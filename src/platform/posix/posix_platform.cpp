// The operating-system services on Linux, over POSIX and ICU.
//
// Sections: system values and memory, files (with the safe form of the
// temporary files), console text, environment and queries, the system
// collating table, and the command line.
#include "platform/posix/posix_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "nlsdata/ascii_table.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "nlsdata/locale_name.h"
#include "nlsdata/primary_weights_data.h"
#include "nlsdata/supported_locales.h"
#include "platform/nls/nls_module.h"
#include "platform/posix/read_loop.h"
#include "platform/posix/regular_module.h"
#include "platform/posix/safe_temp_files.h"
#include "platform/posix/temp_directory.h"
#include "platform/posix/temp_registry.h"
#include "shared/cp437.h"

namespace mirvo {

namespace {

// The system's error numbers for errno values; what has none of its own is
// errorGeneral.
ApiRet fromErrno(int error) {
  switch (error) {
    case ENOENT:
      return errorFileNotFound;
    case ENOTDIR:
      return errorPathNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EROFS:
      return errorAccessDenied;
    case EBADF:
      return errorInvalidHandle;
    case ENOMEM:
      return errorNotEnoughMemory;
    case EWOULDBLOCK:
      return errorSharingViolation;
    case EINVAL:
      return errorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return errorDiskFull;
    default:
      return errorGeneral;
  }
}

// A character-set name, held without taking memory: the message that says
// memory ran out is written through the console conversion, which asks for
// the character set.
struct CharsetName {
  char text[64] = {};

  CharsetName(const char* name, std::size_t length) {
    length = std::min(length, sizeof text - 1);
    std::memcpy(text, name, length);
  }
};

// The character set of the user's locale. A locale that is named but not
// installed still says its character set in its name (de_DE.ISO-8859-1),
// which is what the user's text is in; only without one is it ASCII.
CharsetName currentCharset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const CharsetName charset(codeset, std::strlen(codeset));
    freelocale(locale);
    return charset;
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) continue;
    const std::string_view codeset = nlsdata::splitLocaleName(value).codeset;
    if (!codeset.empty()) return CharsetName(codeset.data(), codeset.size());
    break;
  }
  return CharsetName("ANSI_X3.4-1968", 14);
}

// Console text as the terminal, pipe or file of a UTF-8 locale takes it:
// the code page 437 bytes `from` to `to` of `text` (`count` bytes in all, so
// that a CR LF across the end of the stretch is seen) as UTF-8, with a CR
// that ends a line left out. `out` takes up to three bytes for each byte;
// gives the bytes put there.
std::uint32_t consoleUtf8(const std::uint8_t* text, std::uint32_t count, std::uint32_t from,
                          std::uint32_t to, std::uint8_t* out) {
  std::uint32_t length = 0;
  for (std::uint32_t i = from; i < to; ++i) {
    if (text[i] == '\r' && i + 1 < count && text[i + 1] == '\n') continue;
    if (text[i] < 0x80) {
      out[length++] = text[i];
      continue;
    }
    const std::uint32_t c = cp437UpperHalf[text[i] - 0x80u];
    if (c < 0x800) {
      out[length++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    } else {
      out[length++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      out[length++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    }
    out[length++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  return length;
}

std::uint64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// Whether `fd` is a regular file, which a read leaves short only at its
// end.
bool isRegularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

const char* firstLocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return value;
  }
  return nullptr;
}

}  // namespace

// The running program: an ending signal removes its temporary files. A
// file-size limit (ulimit -f) would end the process by SIGXFSZ at the write
// that crosses it, silently; ignored, that write fails, and the program says
// so as for a full disk.
PosixPlatform::PosixPlatform() : startMs_(monotonicMs()) {
  platform::installInterruptCleanup();
  std::signal(SIGXFSZ, SIG_IGN);
}
PosixPlatform::~PosixPlatform() = default;

namespace {

std::uint8_t stackExhaustionUtf8[256];  // the text as a UTF-8 locale writes it

}  // namespace

void PosixPlatform::reportStackExhaustion(const char* text, std::uint32_t length,
                                          std::uint32_t exitCode) {
  std::size_t size = length;
  if (consoleIsUtf8() && length <= sizeof stackExhaustionUtf8 / 3) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    size = consoleUtf8(bytes, length, 0, length, stackExhaustionUtf8);
    text = reinterpret_cast<const char*>(stackExhaustionUtf8);
  }
  const char here = 0;
  platform::reportStackExhaustion(text, size, static_cast<int>(exitCode),
                                  reinterpret_cast<std::uintptr_t>(&here));
}

void PosixPlatform::removeTempFiles() {
  const platform::EndingSignalsHeld held;
  platform::tempFileRegistry().removeAll();
}

// ---- System values and memory ---------------------------------------------

ApiRet PosixPlatform::DosQuerySysInfo(SystemValues& values) {
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = sysconf(_SC_PHYS_PAGES);
  if (page <= 0 || pages <= 0) return errorGeneral;
  values = SystemValues{};
  values.values[1] = PATH_MAX;
  values.values[10] = static_cast<std::uint64_t>(page);
  // The version of the system whose services this layer gives, numbered
  // as that system numbers its last level (20.45): newer than the 2.10 that
  // the program's start-up asks for.
  values.values[11] = 20;
  values.values[12] = 45;
  values.values[17] = static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(pages);
  return noError;
}

ApiRet PosixPlatform::DosAllocMem(void** base, std::uint32_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return fromErrno(errno);
  *base = block;
  return noError;
}

void PosixPlatform::DosFreeMem(void* base, std::uint32_t size) { munmap(base, size); }

void PosixPlatform::DosExit(std::uint32_t exitCode) {
  eraseProgress();
  _exit(static_cast<int>(exitCode));
}

// ---- Files ----------------------------------------------------------------

ApiRet PosixPlatform::DosOpen(const char* name, OpenUse use, Handle* handle) {
  int fd = -1;
  if (use == OpenUse::tableFile) {
    fd = platform::awayFromStandardHandles(open(name, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return fromErrno(errno);
    // A shared advisory lock for as long as the table is in use: others
    // may read it, a writer that asks for the exclusive lock first does not
    // get it, and one that writes without a lock is not held off.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      const ApiRet rc = fromErrno(errno);
      close(fd);
      return rc;
    }
  } else if (const int error = platform::openTempFile(name, use == OpenUse::tempWrite, &fd)) {
    return fromErrno(error);
  }
  if (use == OpenUse::tempWrite) writeAhead_.start(fd);
  *handle = static_cast<Handle>(fd);
  return noError;
}

// Linux releases the descriptor even when close is interrupted, so EINTR
// is no failure, and the close is never repeated (the number may already
// belong to another file).
ApiRet PosixPlatform::DosClose(Handle handle) {
  writeAhead_.stop(static_cast<int>(handle));
  if (close(static_cast<int>(handle)) == 0 || errno == EINTR) return noError;
  return fromErrno(errno);
}

ApiRet PosixPlatform::DosRead(Handle handle, void* buffer, std::uint32_t count,
                              std::uint32_t* got) {
  const int fd = static_cast<int>(handle);
  const auto readOnce = [fd](std::uint8_t* target, std::uint32_t asked, std::uint32_t* n) {
    ssize_t r;
    do {
      r = read(fd, target, asked);
    } while (r < 0 && errno == EINTR);
    *n = r < 0 ? 0 : static_cast<std::uint32_t>(r);
    return r < 0 ? fromErrno(errno) : noError;
  };
  const ApiRet rc = platform::readUntilCountOrEnd(
      readOnce, [fd] { return isRegularFile(fd); }, buffer, count, got);
  if (handle == standardInput) inputBytesRead_ += *got;
  return rc;
}

ApiRet PosixPlatform::writeAll(int fd, const void* buffer, std::uint32_t count,
                               std::uint32_t* written) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return fromErrno(errno);
    }
    if (n == 0) {
      *written = done;
      return errorGeneral;
    }
    done += static_cast<std::uint32_t>(n);
  }
  *written = done;
  return noError;
}

// Sorted output that reaches the terminal of the status line ends the line
// for good, so that the two never mix.
ApiRet PosixPlatform::DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                               std::uint32_t* written) {
  if (handle == standardOutput && progressState_ == 1 && outputIsTerminal_) {
    eraseProgress();
    progressState_ = 0;
  }
  writeAhead_.beforeWrite(static_cast<int>(handle), count);
  return writeAll(static_cast<int>(handle), buffer, count, written);
}

// One pread per piece: no seek, and the file's own position stays.
ApiRet PosixPlatform::readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                             std::uint32_t* got) {
  *got = 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) {
    return errorPositioning;
  }
  const int fd = static_cast<int>(handle);
  auto* const start = static_cast<std::uint8_t*>(buffer);
  const auto readOnce = [fd, offset, start](std::uint8_t* target, std::uint32_t asked,
                                            std::uint32_t* n) {
    ssize_t r;
    do {
      r = pread(fd, target, asked, static_cast<off_t>(offset + (target - start)));
    } while (r < 0 && errno == EINTR);
    *n = r < 0 ? 0 : static_cast<std::uint32_t>(r);
    if (r >= 0) return noError;
    // The errors that a seek to the offset would have given.
    return errno == ESPIPE || errno == EINVAL || errno == EOVERFLOW ? errorPositioning
                                                                    : fromErrno(errno);
  };
  return platform::readUntilCountOrEnd(
      readOnce, [fd] { return isRegularFile(fd); }, buffer, count, got);
}

// The temporary input file is read once, as a few streams that each go front
// to back: a larger read-ahead, and no need to keep its pages.
void PosixPlatform::adviseReadOnce(Handle handle) {
  posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_SEQUENTIAL);
  posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_NOREUSE);
}

// Bytes that the merge has read will not be read again: the whole pages
// among them are cut out of the file, so that pages written by the pass
// before and not yet on disk are dropped instead of written out. A file
// system that cannot punch holes keeps them; only the size of the file
// stays, and a partial page at either end is left alone.
void PosixPlatform::releaseReadBytes(Handle handle, std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t page = 4096;
  const std::uint64_t first = (offset + page - 1) / page * page;
  const std::uint64_t end = (offset + length) / page * page;
  if (end <= first || end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
  fallocate(static_cast<int>(handle), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(first), static_cast<off_t>(end - first));
}

// The program deletes the new name first; what is still there then is not
// its own, or another process's live file, and is not replaced.
ApiRet PosixPlatform::DosMove(const char* oldName, const char* newName) {
  const int error = platform::moveTempFile(oldName, newName);
  if (error == EEXIST) return errorAccessDenied;
  return error == 0 ? noError : fromErrno(error);
}

void PosixPlatform::DosForceDelete(const char* name) { platform::deleteTempFile(name); }

// ---- Console text ---------------------------------------------------------

// Messages, the usage screen and the report are code page 437 text with
// CR LF line ends. In a locale whose character set is UTF-8 they go out as
// UTF-8 with LF line ends, wherever standard error leads (a terminal, a pipe,
// a log file), so that they read, grep and page as the system's other text;
// in any other locale the bytes go out unchanged.
bool PosixPlatform::consoleIsUtf8() {
  if (localeIsUtf8_ < 0) {
    localeIsUtf8_ = nlsdata::isUtf8Charset(currentCharset().text) ? 1 : 0;
  }
  return localeIsUtf8_ == 1;
}

ApiRet PosixPlatform::writeConsoleText(Handle handle, const void* buffer, std::uint32_t count,
                                       std::uint32_t* written) {
  eraseProgress();
  const int fd = static_cast<int>(handle);
  if (!consoleIsUtf8()) return writeAll(fd, buffer, count, written);
  // Converted piece by piece on the stack, so that the message for a lack
  // of memory needs none.
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  constexpr std::uint32_t piece = 256;
  std::uint8_t converted[piece * 3];
  *written = 0;
  for (std::uint32_t at = 0; at < count; at += piece) {
    const std::uint32_t end = std::min(count, at + piece);
    const std::uint32_t length = consoleUtf8(bytes, count, at, end, converted);
    std::uint32_t done = 0;
    const ApiRet rc = writeAll(fd, converted, length, &done);
    if (rc != noError) return rc;
    *written = end;
  }
  return noError;
}

// ---- Progress -------------------------------------------------------------

// A status line only for a person watching: standard error is a terminal,
// and MIRVO_PROGRESS is not 0. Asked once, at the first progress point.
bool PosixPlatform::progressWanted() {
  if (progressState_ < 0) {
    const char* setting = std::getenv("MIRVO_PROGRESS");
    progressState_ = isatty(2) == 1 && (setting == nullptr || std::strcmp(setting, "0") != 0);
    if (progressState_ == 1) {
      outputIsTerminal_ = isatty(1) == 1;
      struct stat st {};
      const off_t at = lseek(0, 0, SEEK_CUR);
      if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && at >= 0) {
        const auto begun = static_cast<std::uint64_t>(at) - inputBytesRead_;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        inputSize_ = size > begun ? size - begun : 0;
      }
    }
  }
  return progressState_ == 1;
}

void PosixPlatform::showProgress(const ProgressPoint& point) {
  if (!progressWanted()) return;
  const std::string_view line =
      progressLine_.update(point, monotonicMs() - startMs_, inputBytesRead_, inputSize_);
  if (line.empty()) return;
  // Back to the start of the line, the new text, and blanks over what is
  // left of a longer one.
  std::array<char, 2 * 80 + 1> text{};
  std::size_t length = 0;
  text[length++] = '\r';
  for (const char c : line) text[length++] = c;
  for (std::size_t i = line.size(); i < progressShown_; ++i) text[length++] = ' ';
  std::uint32_t written = 0;
  if (writeAll(2, text.data(), static_cast<std::uint32_t>(length), &written) != noError) {
    progressState_ = 0;
  }
  progressShown_ = static_cast<std::uint32_t>(std::max<std::size_t>(line.size(), progressShown_));
  platform::statusLineColumns = static_cast<std::sig_atomic_t>(progressShown_);
}

void PosixPlatform::eraseProgress() {
  if (progressShown_ == 0) return;
  progressShown_ = 0;
  platform::eraseStatusLine();
}

// ---- Environment and queries ----------------------------------------------

ApiRet PosixPlatform::DosGetInfoBlocks(std::uint32_t* processId) {
  *processId = static_cast<std::uint32_t>(getpid());
  return noError;
}

// TMP as the program asks it gives the temporary directory of
// platform::temporaryDirectory; every other name as the environment has it.
ApiRet PosixPlatform::DosScanEnv(const char* name, const char** value) {
  const char* found = std::getenv(name);
  if (std::strcmp(name, "TMP") == 0)
    found = platform::temporaryDirectory(found, std::getenv("TMPDIR"));
  if (found == nullptr) return errorEnvVarNotFound;
  *value = found;
  return noError;
}

ApiRet PosixPlatform::DosQueryHType(Handle handle, std::uint32_t* type) {
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0) return fromErrno(errno);
  if (S_ISREG(st.st_mode))
    *type = handleTypeFile;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    *type = handleTypePipe;
  else
    *type = handleTypeCharDevice;
  return noError;
}

ApiRet PosixPlatform::DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) {
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0) return fromErrno(errno);
  *fileSize = static_cast<std::uint64_t>(st.st_size);
  return noError;
}

ApiRet PosixPlatform::DosQueryFilePtr(Handle handle, std::uint64_t* offset) {
  const off_t at = lseek(static_cast<int>(handle), 0, SEEK_CUR);
  if (at < 0) return fromErrno(errno);
  *offset = static_cast<std::uint64_t>(at);
  return noError;
}

// ---- The system collating table -------------------------------------------

namespace {

// Where the module and the collation data file may lie: beside the binary
// in the build tree, and in the library directory when installed. They are
// found from the binary's own path, never from the environment.
std::vector<std::string> besideTheProgram(const char* name) {
  char path[PATH_MAX];
  const std::optional<std::string_view> self = programPath(path);
  if (!self) return {};
  std::string directory(*self);
  directory.erase(directory.rfind('/') + 1);
  return {directory + name, directory + MIRVO_NLS_RELATIVE_DIR + "/" + name};
}

// Reads `into.size()` bytes at `offset` of a regular file; false unless
// every byte came (a file cut short under the reader gives a short read).
bool readWhole(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The pair that the tables of the program and of the data file hold for
// `country` and `codePage` (0: the current ones): a country and a code
// page, or a supported locale's name for the current country in UTF-8;
// nothing when only ICU can resolve the current country or code page.
struct StoredPair {
  std::uint32_t country = 0;
  std::uint32_t codePage = 0;
  std::string locale;
};

std::optional<StoredPair> storedPair(std::uint32_t country, std::uint32_t codePage,
                                     const char* locale, const char* charset) {
  StoredPair pair{country, codePage, {}};
  if (pair.codePage == 0) pair.codePage = nlsdata::codePageOfCharset(charset).value_or(0);
  if (pair.codePage == 0) return std::nullopt;
  if (country != 0) return pair;
  // A supported locale's UTF-8 table is its own, by the locale's name.
  if (pair.codePage == 65001 || pair.codePage == 1208) {
    pair.locale = nlsdata::supportedLocaleOf(locale);
    if (!pair.locale.empty()) {
      pair.codePage = 65001;
      return pair;
    }
  }
  pair.country = nlsdata::currentCountryCode(locale).value_or(0);
  if (pair.country == 0) return std::nullopt;
  return pair;
}

bool findStored(const nlsdata::CollationDataReader& file, const StoredPair& pair,
                SystemCollation& collation, bool rootHeld = false) {
  return pair.locale.empty()
             ? nlsdata::findCollation(file, pair.country, pair.codePage, collation, rootHeld)
             : nlsdata::findLocaleCollation(file, pair.locale, pair.codePage, collation, rootHeld);
}

}  // namespace

// The collation data file as the build made it, linked into the binary
// (built_in_collation.S); a program linked without it (the generator, the
// unit tests) has none, and both symbols are then null.
extern "C" const unsigned char mirvoBuiltInCollationData[] __attribute__((weak));
extern "C" const unsigned char mirvoBuiltInCollationDataEnd[] __attribute__((weak));
// Beside it the root order's weights laid out for look-up, which the
// character weights use as they stand (collate/character_weights_image.cpp).
extern "C" const unsigned char mirvoBuiltInRootWeights[] __attribute__((weak));

namespace {

// The table for the pair from the program's own tables, which are used as
// the build made them: no checksum is verified, nothing is read from
// outside.
bool findBuiltIn(const StoredPair& pair, SystemCollation& collation) {
  if (mirvoBuiltInCollationData == nullptr || mirvoBuiltInCollationDataEnd == nullptr) {
    return false;
  }
  const std::span<const std::uint8_t> data(
      mirvoBuiltInCollationData,
      static_cast<std::size_t>(mirvoBuiltInCollationDataEnd - mirvoBuiltInCollationData));
  nlsdata::CollationDataReader file;
  return file.openTrusted(data) &&
         findStored(file, pair, collation, mirvoBuiltInRootWeights != nullptr);
}

// The table for the pair from the collation data file; false when no file
// holds it sound. The file is opened without waiting (a FIFO put in its
// place must not hang the sort), used only when it is a regular file, and
// read, never mapped: what the reader takes is copied and verified against
// the file's checksums, so a file cut short or rewritten meanwhile is
// passed over, and cannot end the process by SIGBUS.
bool findInCollationData(const StoredPair& pair, SystemCollation& collation) {
  for (const std::string& candidate : besideTheProgram(nlsdata::collationDataName)) {
    const int fd = open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    bool found = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      nlsdata::CollationDataReader file;
      found = file.open(static_cast<std::uint64_t>(st.st_size), [fd](std::uint64_t offset,
                                                                     std::span<std::uint8_t> into) {
        return readWhole(fd, offset, into);
      }) && findStored(file, pair, collation);
    }
    close(fd);
    if (found) return true;
  }
  return false;
}

}  // namespace

bool loadFailedForLackOfMemory(const char* reason) {
  if (reason == nullptr) return false;
  const std::string_view text(reason);
  // "Cannot allocate memory", "out of memory", "cannot allocate memory in
  // static TLS block".
  if (text.find("memory") != std::string_view::npos) return true;
  if (text.find("map segment") == std::string_view::npos &&
      text.find("zero-fill") == std::string_view::npos) {
    return false;
  }
  // A mapping failed, and the loader does not say why: for want of room
  // when the address space cannot take a block larger than ICU's libraries
  // together (about 40 MiB); else for another reason, such as a file system
  // mounted noexec.
  constexpr std::size_t room = std::size_t{64} << 20;
  void* probe = mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return errno == ENOMEM;
  munmap(probe, room);
  return false;
}

void* PosixPlatform::loadNlsModule() {
  if (nlsModule_ != nullptr) return nlsModule_;
  nlsModuleLackedMemory_ = false;
  for (const std::string& candidate : besideTheProgram(nlsModuleName)) {
    // Opened without waiting and loaded only as a regular file, as the
    // collation data file is read.
    const platform::ModuleLoad load = platform::loadRegularModule(candidate.c_str());
    nlsModule_ = load.handle;
    if (nlsModule_ != nullptr) break;
    // A module that is not there at one place may be at the next; one that
    // is there and cannot be loaded for lack of memory says so.
    if (loadFailedForLackOfMemory(load.reason)) nlsModuleLackedMemory_ = true;
  }
  return nlsModule_;
}

namespace {

// The module's query, when the module is of this layer's interface version.
QuerySystemCollationFunction moduleQuery(void* module) {
  const auto entry = reinterpret_cast<NlsEntryPointFunction>(dlsym(module, nlsEntryPoint));
  const NlsModuleInterface* offered = entry != nullptr ? entry() : nullptr;
  if (offered == nullptr || offered->version != nlsInterfaceVersion) return nullptr;
  return offered->querySystemCollation;
}

// The module's weights are checked as the data file's are: weights that do
// not decode leave the collation without them.
void setPrimaryWeights(void* sink, const std::uint8_t* bytes, std::uint32_t size) {
  std::optional<PrimaryWeights> decoded = nlsdata::decodePrimaryWeights({bytes, size});
  if (decoded) *static_cast<PrimaryWeights*>(sink) = std::move(*decoded);
}

}  // namespace

// Both queries of a run ask for the same pair, so the last answer is kept.
const SystemCollation* PosixPlatform::systemCollation(std::uint32_t country,
                                                      std::uint32_t codePage) {
  if (collationCache_ && collationCache_->country == country &&
      collationCache_->codePage == codePage) {
    return collationCache_->found ? &collationCache_->collation : nullptr;
  }
  CachedCollation cached;
  cached.country = country;
  cached.codePage = codePage;
  const CharsetName charset = currentCharset();
  const char* locale = firstLocaleVariable();
  if (nlsdata::takesAsciiTable(country, codePage, locale, charset.text)) {
    cached.collation.table = nlsdata::asciiCollatingTable();
    cached.found = true;
  } else if (const std::optional<StoredPair> pair =
                 storedPair(country, codePage, locale, charset.text);
             pair && (findBuiltIn(*pair, cached.collation) ||
                      findInCollationData(*pair, cached.collation))) {
    cached.found = true;
  } else if (void* module = loadNlsModule()) {
    const QuerySystemCollationFunction query = moduleQuery(module);
    NlsCollation answer{};
    PrimaryWeights primary;
    answer.primarySink = &primary;
    answer.setPrimary = setPrimaryWeights;
    const std::uint32_t rc =
        query != nullptr ? query(country, codePage, locale, charset.text, &answer) : 1;
    cached.outOfMemory = rc == nlsNotEnoughMemory;
    // A UTF-8 table is its weights: without them there is none.
    if (rc == 0 && (answer.utf8 == 0 || primary.weightLimit != 0)) {
      std::memcpy(cached.collation.table.data(), answer.table, sizeof answer.table);
      cached.collation.characters.utf8 = answer.utf8 != 0;
      cached.collation.characters.primary = std::move(primary);
      cached.found = true;
    }
  } else {
    cached.outOfMemory = nlsModuleLackedMemory_;
  }
  collationCache_ = std::move(cached);
  return collationCache_->found ? &collationCache_->collation : nullptr;
}

ApiRet PosixPlatform::DosQueryCollate(std::uint32_t country, std::uint32_t codePage,
                                      std::array<std::uint8_t, 256>& table) {
  const SystemCollation* collation = systemCollation(country, codePage);
  if (collation == nullptr)
    return collationCache_->outOfMemory ? errorNotEnoughMemory : errorGeneral;
  table = collation->table;
  return noError;
}

ApiRet PosixPlatform::queryCharacterCollate(std::uint32_t country, std::uint32_t codePage,
                                            CharacterCollation& characters) {
  const SystemCollation* collation = systemCollation(country, codePage);
  if (collation == nullptr)
    return collationCache_->outOfMemory ? errorNotEnoughMemory : errorGeneral;
  characters = collation->characters;
  return noError;
}

// ---- The command line -----------------------------------------------------

std::optional<std::string_view> programPath(std::span<char> buffer, const char* link) {
  const ssize_t n = readlink(link, buffer.data(), buffer.size());
  // A result that fills the buffer may have been cut.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(n));
}

// Taken in one piece of the exact size, so that a lack of memory shows at
// that one place (as std::bad_alloc).
std::string linuxCommandLine(int argc, char** argv) {
  char path[PATH_MAX];
  std::string_view program;
  if (const std::optional<std::string_view> self = programPath(path))
    program = *self;
  else if (argc > 0 && argv[0] != nullptr)
    program = argv[0];
  std::size_t size = program.size() + 2;
  for (int i = 1; i < argc; ++i) size += std::strlen(argv[i]) + (i > 1 ? 1 : 0);
  std::string line;
  line.reserve(size);
  line += program;
  line.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  line.push_back('\0');
  return line;
}

}  // namespace mirvo
