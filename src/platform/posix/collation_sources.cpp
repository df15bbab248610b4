// The sources of the system collating table on Linux, served as they are:
// the user's locale, the collation data file beside the program, and the
// answer of the national-language module, loaded on first use and kept.
// Which source serves a table, and what its bytes hold, collate/ decides.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "nlsdata/collation_data.h"
#include "platform/nls/nls_module.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/regular_module.h"

namespace mirvo {

namespace {

const char* firstLocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return value;
  }
  return nullptr;
}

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

// The module's query, when the module is of this layer's interface version.
QuerySystemCollationFunction moduleQuery(void* module) {
  const auto entry = reinterpret_cast<NlsEntryPointFunction>(dlsym(module, nlsEntryPoint));
  const NlsModuleInterface* offered = entry != nullptr ? entry() : nullptr;
  if (offered == nullptr || offered->version != nlsInterfaceVersion) return nullptr;
  return offered->querySystemCollation;
}

// The module hands its weights over during the call; they are kept as
// bytes, for the caller to check and decode.
void keepPrimaryBytes(void* sink, const std::uint8_t* bytes, std::uint32_t size) {
  static_cast<std::vector<std::uint8_t>*>(sink)->assign(bytes, bytes + size);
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

void PosixPlatform::keepModuleReason(const char* reason) {
  const std::size_t length = std::min(std::strlen(reason), nlsModuleReason_.size() - 1);
  std::memcpy(nlsModuleReason_.data(), reason, length);
  nlsModuleReason_[length] = 0;
}

void* PosixPlatform::loadNlsModule() {
  if (nlsModule_ != nullptr) return nlsModule_;
  nlsModuleLackedMemory_ = false;
  nlsModuleReason_[0] = 0;
  for (const std::string& candidate : besideTheProgram(nlsModuleName)) {
    // Opened without waiting and loaded only as a regular file, as the
    // collation data file is read.
    const platform::ModuleLoad load = platform::loadRegularModule(candidate.c_str());
    nlsModule_ = load.handle;
    if (nlsModule_ != nullptr) break;
    // A module that is not there at one place may be at the next; one that
    // is there and cannot be loaded says why, for lack of memory above all.
    if (load.reason != nullptr) keepModuleReason(load.reason);
    if (loadFailedForLackOfMemory(load.reason)) nlsModuleLackedMemory_ = true;
  }
  return nlsModule_;
}

void PosixPlatform::queryCollateLocale(CollateLocale& locale) {
  locale.name = firstLocaleVariable();
  const platform::CharsetName& charset = userCharset();
  static_assert(sizeof charset.text == std::tuple_size_v<decltype(locale.charset)>);
  std::memcpy(locale.charset.data(), charset.text, sizeof charset.text);
}

// The file is opened without waiting (a FIFO put in its place must not
// hang the sort), used only when it is a regular file, and read, never
// mapped: what the reader takes is copied and verified against the file's
// checksums, so a file cut short or rewritten meanwhile is passed over, and
// cannot end the process by SIGBUS.
ApiRet PosixPlatform::openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) {
  const std::vector<std::string> places = besideTheProgram(nlsdata::collationDataName);
  if (place >= places.size()) return errorInvalidParameter;
  const int fd = open(places[place].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return platform::fromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return errorAccessDenied;
  }
  *handle = static_cast<Handle>(fd);
  *size = static_cast<std::uint64_t>(st.st_size);
  return noError;
}

ApiRet PosixPlatform::queryCollationModule(std::uint32_t country, std::uint32_t codePage,
                                           const CollateLocale& locale, ModuleCollation& answer) {
  void* module = loadNlsModule();
  if (module == nullptr) {
    if (nlsModuleLackedMemory_) return errorNotEnoughMemory;
    return nlsModuleReason_[0] != 0 ? errorModuleUnusable : errorFileNotFound;
  }
  const QuerySystemCollationFunction query = moduleQuery(module);
  if (query == nullptr) {
    keepModuleReason("the module is of another version than the program");
    return errorModuleUnusable;
  }
  NlsCollation reply{};
  std::vector<std::uint8_t> primary;
  reply.primarySink = &primary;
  reply.setPrimary = keepPrimaryBytes;
  const std::uint32_t rc = query(country, codePage, locale.name, locale.charset.data(), &reply);
  if (rc == nlsNotEnoughMemory) return errorNotEnoughMemory;
  if (rc == nlsUnknownCountry) return errorUnknownCountry;
  if (rc == nlsUnknownCodePage) return errorUnknownCodePage;
  if (rc != 0) return errorGeneral;
  std::memcpy(answer.table.data(), reply.table, sizeof reply.table);
  answer.utf8 = reply.utf8 != 0;
  answer.primary = std::move(primary);
  return noError;
}

}  // namespace mirvo
