// Console text on Linux: the program's code page 437 text converted for a
// UTF-8 locale, the user's character set, and the status line of a long
// sort drawn on and erased from standard error.
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "nlsdata/locale_name.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/progress_line.h"
#include "platform/posix/signals.h"
#include "shared/cp437.h"

namespace mirvo {

namespace platform {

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

}  // namespace platform

// ---- Console text ---------------------------------------------------------

// Messages, the usage screen and the report are code page 437 text with
// CR LF line ends. In a locale whose character set is UTF-8 they go out as
// UTF-8 with LF line ends, wherever standard error leads (a terminal, a pipe,
// a log file), so that they read, grep and page as the system's other text;
// in any other locale the bytes go out unchanged.
const platform::CharsetName& PosixPlatform::userCharset() {
  if (!userCharset_) userCharset_ = platform::currentCharset();
  return *userCharset_;
}

bool PosixPlatform::consoleIsUtf8() {
  if (localeIsUtf8_ < 0) {
    localeIsUtf8_ = nlsdata::isUtf8Charset(userCharset().text) ? 1 : 0;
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
    const std::uint32_t length = platform::consoleUtf8(bytes, count, at, end, converted);
    std::uint32_t done = 0;
    const ApiRet rc = writeAll(fd, converted, length, &done);
    if (rc != noError) return rc;
    *written = end;
  }
  return noError;
}

// ---- Progress -------------------------------------------------------------

namespace {

// Whether `fd` is a regular file or the null device (character device 1,3),
// neither of which can show what is written to it on a screen. A terminal,
// a pipe (which `less` may show on the same terminal) or a socket can.
bool isFileOrNullDevice(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) ||
         (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3);
}

}  // namespace

// A status line only for a person watching: standard error is a terminal,
// and MIRVO_PROGRESS is not 0; and only in the words the program gave.
// Asked once, at the first progress point.
bool PosixPlatform::progressWanted() {
  if (progressState_ < 0) {
    const char* setting = std::getenv("MIRVO_PROGRESS");
    progressState_ = progressLine_.hasWording() && isatty(2) == 1 &&
                     (setting == nullptr || std::strcmp(setting, "0") != 0);
    if (progressState_ == 1) {
      outputMayReachTerminal_ = !isFileOrNullDevice(1);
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
      progressLine_.update(point, platform::monotonicMs() - startMs_, inputBytesRead_, inputSize_);
  if (line.empty()) return;
  // From the first line drawn on, an ending signal erases it.
  platform::prepareInterruptCleanup();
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

}  // namespace mirvo
