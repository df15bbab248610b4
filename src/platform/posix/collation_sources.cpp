// The system collating table on Linux: the collation data file beside the
// program, the national-language module loaded for what the file does not
// hold, and the last answer kept.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nlsdata/ascii_table.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "nlsdata/locale_name.h"
#include "nlsdata/primary_weights_data.h"
#include "nlsdata/supported_locales.h"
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

}  // namespace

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
  const platform::CharsetName charset = platform::currentCharset();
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

}  // namespace mirvo
