// The test double of the platform layer.
#include "support/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "nlsdata/primary_weights_data.h"

namespace mirvo {

// Plays the operating system in memory, so that a whole run can be checked and made to fail at a
// chosen call. Most services first ask fault(), which logs the call and may name a rule that
// refuses or shortens it. An open handle leads through open_ to a name, and the name leads to the
// bytes in files, so contents outlive the handle. Names in tempFiles_ are the ones that
// removeTempFiles later clears away. The table of names is indexed by the value of Service, so
// both must keep the same order.
const char* serviceName(Service service) {
  static constexpr const char* names[] = {
      "DosQuerySysInfo",  "DosAllocMem",        "DosFreeMem",        "DosExit",
      "DosOpen",          "DosClose",           "DosRead",           "DosWrite",
      "readAt",           "copyFileBytes",      "DosMove",           "DosForceDelete",
      "DosGetInfoBlocks", "DosScanEnv",         "DosQueryHType",     "DosQueryFileInfo",
      "DosQueryFilePtr",  "queryCollateLocale", "openCollationData", "queryCollationModule",
  };
  return names[static_cast<int>(service)];
}

// DosQuerySysInfo hands out this whole set, so a test changes single entries before it starts the
// run.
FakePlatform::FakePlatform() {
  systemValues.values[1] = 260;
  systemValues.values[10] = 4096;
  systemValues.values[11] = 20;
  systemValues.values[12] = 45;
  systemValues.values[17] = 64ull << 20;
}

FakePlatform::~FakePlatform() {
  // Blocks that a run did not give back are released here; a test notices them through
  // memoryInUse, not through this loop.
  for (auto& [base, size] : blocks_) std::free(base);
}

// Logs the call, then looks for the rule that hits it. The result points into faults, so the list
// must not change while a caller still uses it.
const FaultRule* FakePlatform::fault(Service service, std::optional<Handle> handle) {
  calls.push_back(service);
  const FaultRule* hit = nullptr;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const FaultRule& rule = faults[i];
    if (rule.service && *rule.service != service) continue;
    // A rule bound to a handle does not match a service that passes none.
    if (rule.handle && (!handle || *rule.handle != *handle)) continue;
    // The count goes up even when an earlier rule has already hit, so each rule counts all the
    // calls it matches. With nth = 2 the second match hits; a persistent rule also hits the third
    // and later ones. If several hit at once, the first in the list wins.
    const std::uint64_t n = ++matches_[i];
    if (hit == nullptr && (n == rule.nth || (rule.persistent && n > rule.nth))) hit = &rule;
  }
  return hit;
}

ApiRet FakePlatform::DosQuerySysInfo(SystemValues& values) {
  if (const FaultRule* f = fault(Service::querySysInfo)) return f->error;
  values = systemValues;
  return noError;
}

ApiRet FakePlatform::DosAllocMem(void** base, std::uint32_t size) {
  if (const FaultRule* f = fault(Service::allocMem)) return f->error;
  if (size == 0) return errorInvalidParameter;
  // The limit holds for the sum of all blocks in use, not for one block.
  if (memoryInUse + size > memoryLimit) return errorNotEnoughMemory;
  void* block = std::calloc(size, 1);
  if (block == nullptr) return errorNotEnoughMemory;
  blocks_[block] = size;
  memoryInUse += size;
  largestBlock = std::max<std::uint64_t>(largestBlock, size);
  *base = block;
  return noError;
}

void FakePlatform::DosFreeMem(void* base, std::uint32_t) {
  // The result is dropped because this service returns no error: a rule can count the call but not
  // make it fail.
  fault(Service::freeMem);
  auto it = blocks_.find(base);
  // An unknown base, or one already given back, is ignored. Otherwise the recorded size is
  // subtracted, whatever size the caller passes.
  if (it == blocks_.end()) return;
  memoryInUse -= it->second;
  std::free(base);
  blocks_.erase(it);
}

void FakePlatform::DosExit(std::uint32_t exitCode) {
  // Logged directly and not through fault(), so no rule can count or stop an exit.
  calls.push_back(Service::exit);
  // An exception instead of a real exit unwinds the program's frames and lets the test process go
  // on.
  throw ProcessExit{exitCode};
}

ApiRet FakePlatform::DosOpen(const char* name, OpenUse use, Handle* handle) {
  if (const FaultRule* f = fault(Service::open)) return f->error;
  const std::string key = name;
  // A file that is not there is not found before any lock is looked at.
  if (use != OpenUse::tempWrite && files.find(key) == files.end()) return errorFileNotFound;
  // A file held by this process is denied to a second open, as the real
  // layer's locks deny it.
  for (const auto& [h, file] : open_) {
    // Only two table files may share a name; any other pairing with an open file is refused.
    if (file.name == key && (use != OpenUse::tableFile || file.use != OpenUse::tableFile)) {
      return errorSharingViolation;
    }
  }
  // Opening for temporary writing creates the file or empties an old one, and marks the name for
  // removeTempFiles.
  if (use == OpenUse::tempWrite) {
    files[key].clear();
    tempFiles_.insert(key);
  }
  *handle = nextHandle_++;
  open_[*handle] = OpenFile{key, use, 0};
  return noError;
}

ApiRet FakePlatform::DosClose(Handle handle) {
  if (const FaultRule* f = fault(Service::close, handle)) {
    // The handle is gone even when the close reports an error, so the name can be opened again and
    // a second close finds an invalid handle.
    open_.erase(handle);
    return f->error;
  }
  return open_.erase(handle) == 1 ? noError : errorInvalidHandle;
}

ApiRet FakePlatform::DosRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* got) {
  *got = 0;
  const FaultRule* f = fault(Service::read, handle);
  if (f != nullptr && !f->shortTransfer) return f->error;
  // A short transfer asks for half the bytes, and the rule's own error is not returned here.
  if (f != nullptr) count /= 2;
  const std::string* data;
  std::uint64_t* position;
  std::uint32_t chunk;
  if (handle == standardInput) {
    data = &standardInputData;
    position = &inputPosition_;
    chunk = readChunk;
  } else {
    auto it = open_.find(handle);
    // A temporary file cannot be read through its writing handle; it must be closed and opened
    // again for reading.
    if (it == open_.end() || it->second.use == OpenUse::tempWrite) return errorInvalidHandle;
    data = &files[it->second.name];
    position = &it->second.position;
    chunk = fileReadChunk;
  }
  // One read gives at most a chunk: with 8 bytes left, 100 asked and a chunk of 3 it gives 3. At
  // the end it gives 0 bytes without an error.
  const auto readOnce = [&](std::uint8_t* target, std::uint32_t asked, std::uint32_t* n) {
    const std::uint64_t available = data->size() > *position ? data->size() - *position : 0;
    *n = static_cast<std::uint32_t>(std::min<std::uint64_t>({available, asked, chunk}));
    if (*n != 0) std::memcpy(target, data->data() + *position, *n);
    *position += *n;
    return noError;
  };
  // A short transfer is DosRead itself giving less, as from a pipe.
  const bool regularFile = handle != standardInput && f == nullptr;
  return platform::readUntilCountOrEnd(
      readOnce, [regularFile] { return regularFile; }, buffer, count, got);
}

ApiRet FakePlatform::DosWrite(Handle handle, const void* buffer, std::uint32_t count,
                              std::uint32_t* written) {
  *written = 0;
  const FaultRule* f = fault(Service::write, handle);
  if (f != nullptr && !f->shortTransfer) return f->error;
  // Half of the bytes really arrive: a short write of 48 stores 24, and the caller gets that count
  // together with the rule's error.
  std::uint32_t n = f != nullptr ? count / 2 : count;
  std::string* data;
  if (handle == standardOutput) {
    if (standardOutputClosed) return errorInvalidHandle;
    data = &standardOutputData;
  } else if (handle == standardError) {
    data = &standardErrorData;
    // The size of each write is kept, so a test can tell one whole message from the same text sent
    // in pieces.
    standardErrorWrites.push_back(n);
  } else {
    auto it = open_.find(handle);
    if (it == open_.end() || it->second.use != OpenUse::tempWrite) return errorInvalidHandle;
    data = &files[it->second.name];
  }
  // Standard output and a temporary file get room for the whole input at
  // their first write: a sort's seldom outgrow it, and growing a string of
  // megabytes by halves costs the sanitizer build more than the rest of
  // the double's work.
  if (handle != standardError && data->capacity() < data->size() + n) {
    // A first write of 100 bytes with 1,000,000 bytes of input reserves 1,004,096.
    data->reserve(std::max<std::size_t>(data->size() + n, standardInputData.size() + 4096));
  }
  data->append(static_cast<const char*>(buffer), n);
  *written = n;
  return f != nullptr ? f->error : noError;
}

// By position, as the Linux layer reads: the file pointer stays.
ApiRet FakePlatform::readAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                            std::uint32_t* got) {
  *got = 0;
  const FaultRule* f = fault(Service::readAt, handle);
  if (f != nullptr && !f->shortTransfer) return f->error;
  auto it = open_.find(handle);
  if (it == open_.end() || it->second.use == OpenUse::tempWrite) return errorInvalidHandle;
  const std::string& data = files[it->second.name];
  if (f != nullptr) count /= 2;
  // An offset at or past the end gives 0 bytes and no error; the comparison keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t available = data.size() > offset ? data.size() - offset : 0;
  *got = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, count));
  if (*got != 0) std::memcpy(buffer, data.data() + offset, *got);
  // Unlike DosRead, a short transfer here returns the rule's error along with the bytes it gave.
  return f != nullptr ? f->error : noError;
}

std::uint64_t FakePlatform::copyFileBytes(Handle from, std::uint64_t offset, Handle to,
                                          std::uint64_t count) {
  // Rules match the target handle, so one bound to the source handle does not hit. There is no
  // error code: a refused copy shows as 0 bytes, a short one as a smaller count.
  const FaultRule* f = fault(Service::copyFileBytes, to);
  if (f != nullptr && !f->shortTransfer) return 0;
  if (f != nullptr) count /= 2;
  auto in = open_.find(from);
  if (in == open_.end() || in->second.use == OpenUse::tempWrite) return 0;
  std::string* target = nullptr;
  if (to == standardOutput) {
    if (standardOutputClosed) return 0;
    target = &standardOutputData;
  } else if (auto out = open_.find(to);
             out != open_.end() && out->second.use == OpenUse::tempWrite) {
    target = &files[out->second.name];
  } else {
    return 0;
  }
  const std::string& data = files[in->second.name];
  const std::uint64_t available = data.size() > offset ? data.size() - offset : 0;
  const std::uint64_t n = std::min(available, count);
  target->append(data, static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
  return n;
}

ApiRet FakePlatform::DosMove(const char* oldName, const char* newName) {
  if (const FaultRule* f = fault(Service::move)) return f->error;
  auto it = files.find(oldName);
  if (it == files.end()) return errorFileNotFound;
  // The bytes are taken out and the old entry erased before the new one is set, so an existing
  // target is replaced and a move onto the same name keeps its data.
  std::string data = std::move(it->second);
  files.erase(it);
  files[newName] = std::move(data);
  // The temporary mark travels with the bytes: the replaced file loses its own, then the moved
  // file's mark goes over to the new name.
  tempFiles_.erase(newName);
  if (tempFiles_.erase(oldName) == 1) tempFiles_.insert(newName);
  // Handles find their bytes by name, so those open on the old name must be given the new one.
  for (auto& [h, file] : open_) {
    if (file.name == oldName) file.name = newName;
  }
  return noError;
}

void FakePlatform::DosForceDelete(const char* name) {
  fault(Service::forceDelete);
  // Only a file that was there is listed as deleted; for a missing one just the logged call
  // remains.
  if (files.erase(name) == 1) deleted.emplace_back(name);
  tempFiles_.erase(name);
}

void FakePlatform::removeTempFiles() {
  for (const std::string& name : tempFiles_) {
    // Listed apart from deleted, so a test can tell files the program removed itself from those
    // left for the end.
    if (files.erase(name) == 1) removedAtEnd.push_back(name);
  }
  tempFiles_.clear();
}

ApiRet FakePlatform::DosGetInfoBlocks(std::uint32_t* id) {
  if (const FaultRule* f = fault(Service::getInfoBlocks)) return f->error;
  *id = processId;
  return noError;
}

ApiRet FakePlatform::DosScanEnv(const char* name, const char** value) {
  if (const FaultRule* f = fault(Service::scanEnv)) return f->error;
  auto it = environment.find(name);
  // A variable set to an empty string counts as found here, while queryCollateLocale passes over
  // it.
  if (it == environment.end()) return errorEnvVarNotFound;
  *value = it->second.c_str();
  return noError;
}

ApiRet FakePlatform::DosQueryHType(Handle handle, std::uint32_t* type) {
  if (const FaultRule* f = fault(Service::queryHType, handle)) return f->error;
  if (handle == standardInput) {
    *type = standardInputType;
  } else if (open_.find(handle) != open_.end()) {
    *type = handleTypeFile;
  } else if (handle == standardOutput || handle == standardError) {
    *type = handleTypeCharDevice;
  } else {
    return errorInvalidHandle;
  }
  return noError;
}

ApiRet FakePlatform::DosQueryFileInfo(Handle handle, std::uint64_t* fileSize) {
  if (const FaultRule* f = fault(Service::queryFileInfo, handle)) return f->error;
  // A test may state a size that differs from the data held, as for a file whose first bytes were
  // already read.
  if (handle == standardInput) {
    *fileSize = standardInputSize.value_or(standardInputData.size());
    return noError;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) return errorInvalidHandle;
  *fileSize = files[it->second.name].size();
  return noError;
}

ApiRet FakePlatform::DosQueryFilePtr(Handle handle, std::uint64_t* offset) {
  if (const FaultRule* f = fault(Service::queryFilePtr, handle)) return f->error;
  // The data begins at the starting offset: with offset 3 and 8 bytes read, the position is 11.
  if (handle == standardInput) {
    *offset = standardInputOffset + inputPosition_;
    return noError;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) return errorInvalidHandle;
  *offset = it->second.position;
  return noError;
}

void FakePlatform::queryCollateLocale(CollateLocale& locale) {
  fault(Service::queryCollateLocale);
  locale = CollateLocale{};
  // The first variable that is set and not empty wins, in the order POSIX gives them. The name
  // points into environment, so that entry must stay unchanged while the locale is used.
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const auto it = environment.find(name);
    if (it != environment.end() && !it->second.empty()) {
      locale.name = it->second.c_str();
      break;
    }
  }
  // string::copy adds no NUL, so the last byte is left as the reset above made it; a longer name
  // is cut.
  charset.copy(locale.charset.data(), locale.charset.size() - 1);
}

ApiRet FakePlatform::openCollationData(std::uint32_t place, Handle* handle, std::uint64_t* size) {
  if (const FaultRule* f = fault(Service::openCollationData)) return f->error;
  // A place past the list gives another error than a place without a file, so a caller can tell
  // the end of the list from a gap in it.
  if (place >= collationDataPlaces.size()) return errorInvalidParameter;
  const auto it = files.find(collationDataPlaces[place]);
  if (it == files.end()) return errorFileNotFound;
  *handle = nextHandle_++;
  // Entered directly, without DosOpen's check for files already open.
  open_[*handle] = OpenFile{it->first, OpenUse::tableFile, 0};
  *size = it->second.size();
  return noError;
}

ApiRet FakePlatform::queryCollationModule(std::uint32_t country, std::uint32_t codePage,
                                          const CollateLocale&, ModuleCollation& answer) {
  if (const FaultRule* f = fault(Service::queryCollationModule)) return f->error;
  ModuleCollation built;
  if (collate) {
    if (const ApiRet rc = collate(country, codePage, built.table); rc != noError) return rc;
  } else {
    // Without a collate function each byte weighs its own value, so 65 stays 65 and the order is
    // plain byte order.
    for (int b = 0; b < 256; ++b)
      built.table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  }
  if (characterCollate) {
    CharacterCollation characters;
    if (const ApiRet rc = characterCollate(country, codePage, characters); rc != noError) return rc;
    built.utf8 = characters.utf8;
    // Primary weights are encoded only for a UTF-8 answer; otherwise they stay as built started
    // with.
    if (characters.utf8) built.primary = nlsdata::encodePrimaryWeights(characters.primary);
  }
  // The answer is set only after every step has succeeded, so an error return leaves the caller's
  // value untouched.
  answer = std::move(built);
  return noError;
}

}  // namespace mirvo
