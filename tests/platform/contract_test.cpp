// The platform contract (platform.h), held against both implementations:
// the POSIX layer, on real files in a scratch directory and without root,
// and the test double. The same expectations run on each, so the double
// answers as the system does and the unit tests that use it stay true.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nlsdata/primary_weights_data.h"
#include "platform/nls/nls_module.h"
#include "platform/nls/system_collate.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "support/built_collation_data.h"
#include "support/fake_platform.h"
#include "support/scratch_directory.h"

namespace mirvo {
namespace {

// Each PlatformContract test runs once for posixLayer and once for testDouble, and SetUp makes a
// new platform from the parameter and takes its file names from a scratch directory. Out values
// are preset to markers such as this one, so that a test can tell a value left alone from one that
// was written. The tests after the suite use the POSIX layer alone: they check the program's own
// path, load the collation module found beside it, and compare the weights it hands over with
// those built directly.
constexpr Handle untouchedHandle = 4711;
// Must stay a number that neither implementation has open, since the failure tests expect
// errorInvalidHandle for it.
constexpr Handle notOpen = 1000;

// What a contract test needs to know of one implementation. Setting the environment is part of it
// because the POSIX layer is served by setenv, while the double has a map of its own.
struct Implementation {
  const char* name;
  std::function<std::unique_ptr<Platform>()> make;
  // Sets an environment variable as the implementation sees it.
  std::function<void(Platform&, const char*, const char*)> setEnv;
};

// setenv changes the whole process, so the variable stays set after the test that asked for it.
const Implementation posixLayer{
    "Posix", [] { return std::make_unique<PosixPlatform>(); },
    [](Platform&, const char* name, const char* value) { setenv(name, value, 1); }};
const Implementation testDouble{"Double", [] { return std::make_unique<FakePlatform>(); },
                                [](Platform& os, const char* name, const char* value) {
                                  // The cast holds only because `make` in this same entry creates
                                  // a FakePlatform; the two functions must stay paired.
                                  static_cast<FakePlatform&>(os).environment[name] = value;
                                }};

class PlatformContract : public ::testing::TestWithParam<const Implementation*> {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    os_ = GetParam()->make();
  }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Writes `data` as a new temporary output file and closes it.
  void writeTemp(const std::string& name, const std::string& data) {
    Handle h = 0;
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(os_->DosOpen(name.c_str(), OpenUse::tempWrite, &h), noError);
    std::uint32_t written = 0;
    ASSERT_EQ(os_->DosWrite(h, data.data(), static_cast<std::uint32_t>(data.size()), &written),
              noError);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(os_->DosClose(h), noError);
  }

  // Declared before os_, so the platform is destroyed first and the directory after it.
  test::ScratchDirectory scratch_;
  std::string dir_;
  std::unique_ptr<Platform> os_;
};

TEST_P(PlatformContract, ATemporaryFileIsWrittenRenamedReadAndDeleted) {
  const std::string output = path("MV01234O.TMP");
  const std::string input = path("MV01234I.TMP");
  writeTemp(output, "hello world");
  ASSERT_EQ(os_->DosMove(output.c_str(), input.c_str()), noError);

  Handle h = untouchedHandle;
  ASSERT_EQ(os_->DosOpen(input.c_str(), OpenUse::tempRead, &h), noError);
  EXPECT_GT(h, standardError);
  std::uint32_t type = 99;
  EXPECT_EQ(os_->DosQueryHType(h, &type), noError);
  EXPECT_EQ(type & 0xFF, handleTypeFile);
  std::uint64_t size = 0;
  EXPECT_EQ(os_->DosQueryFileInfo(h, &size), noError);
  EXPECT_EQ(size, 11u);

  char buffer[64] = {};
  std::uint32_t got = 99;
  EXPECT_EQ(os_->DosRead(h, buffer, 5, &got), noError);
  EXPECT_EQ(std::string(buffer, got), "hello");
  std::uint64_t offset = 0;
  EXPECT_EQ(os_->DosQueryFilePtr(h, &offset), noError);
  EXPECT_EQ(offset, 5u);
  // A read at a position takes the bytes there, fewer only at the file's
  // end, and none beyond it; the reads that follow go on from where the
  // file pointer stood.
  EXPECT_EQ(os_->readAt(h, 6, buffer, 3, &got), noError);
  EXPECT_EQ(std::string(buffer, got), "wor");
  EXPECT_EQ(os_->readAt(h, 3, buffer, sizeof buffer, &got), noError);
  EXPECT_EQ(std::string(buffer, got), "lo world");
  got = 99;
  EXPECT_EQ(os_->readAt(h, 11, buffer, sizeof buffer, &got), noError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(os_->readAt(h, 400, buffer, sizeof buffer, &got), noError);
  EXPECT_EQ(got, 0u);
  // A file gives fewer bytes than asked only at its end, and then none.
  EXPECT_EQ(os_->DosRead(h, buffer, sizeof buffer, &got), noError);
  EXPECT_EQ(std::string(buffer, got), " world");
  EXPECT_EQ(os_->DosRead(h, buffer, sizeof buffer, &got), noError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(os_->DosClose(h), noError);

  os_->DosForceDelete(input.c_str());
  h = untouchedHandle;
  EXPECT_EQ(os_->DosOpen(input.c_str(), OpenUse::tableFile, &h), errorFileNotFound);
  EXPECT_EQ(h, untouchedHandle);
}

// The end of a fatal error: both temporary files go, under the names they
// have now, the one still open included.
TEST_P(PlatformContract, RemovingTheTemporaryFilesDeletesBoth) {
  const std::string output = path("MV01234O.TMP");
  const std::string input = path("MV01234I.TMP");
  writeTemp(output, "runs");
  ASSERT_EQ(os_->DosMove(output.c_str(), input.c_str()), noError);
  Handle h = 0;
  // The move freed the output name, so this open makes a second file. Now both names exist, and
  // one of them is held open.
  ASSERT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &h), noError);
  os_->removeTempFiles();
  for (const std::string& name : {output, input}) {
    Handle t = untouchedHandle;
    EXPECT_EQ(os_->DosOpen(name.c_str(), OpenUse::tableFile, &t), errorFileNotFound) << name;
  }
  // The handle outlives its file's name and must still close without error.
  EXPECT_EQ(os_->DosClose(h), noError);
}

// The bytes copied from the temporary input file land where the output
// file's writes stand, between the writes before and after them, and a copy
// that reaches past the end of the input copies what is there.
TEST_P(PlatformContract, CopiedBytesGoWhereTheWritesStand) {
  const std::string output = path("MV01234O.TMP");
  const std::string input = path("MV01234I.TMP");
  writeTemp(output, "hello world");
  ASSERT_EQ(os_->DosMove(output.c_str(), input.c_str()), noError);
  Handle in = 0;
  Handle out = 0;
  ASSERT_EQ(os_->DosOpen(input.c_str(), OpenUse::tempRead, &in), noError);
  ASSERT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &out), noError);
  std::uint32_t written = 0;
  ASSERT_EQ(os_->DosWrite(out, "ab", 2, &written), noError);
  EXPECT_EQ(os_->copyFileBytes(in, 6, out, 3), 3u);
  ASSERT_EQ(os_->DosWrite(out, "-", 1, &written), noError);
  EXPECT_EQ(os_->copyFileBytes(in, 9, out, 10), 2u);
  EXPECT_EQ(os_->copyFileBytes(in, 11, out, 10), 0u);
  EXPECT_EQ(os_->DosClose(in), noError);
  EXPECT_EQ(os_->DosClose(out), noError);
  os_->DosForceDelete(input.c_str());
  ASSERT_EQ(os_->DosMove(output.c_str(), input.c_str()), noError);
  ASSERT_EQ(os_->DosOpen(input.c_str(), OpenUse::tempRead, &in), noError);
  char bytes[32] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(os_->readAt(in, 0, bytes, sizeof bytes, &got), noError);
  EXPECT_EQ(std::string(bytes, got), "abwor-ld");
  EXPECT_EQ(os_->DosClose(in), noError);
}

TEST_P(PlatformContract, ReplacingATemporaryFileEmptiesIt) {
  const std::string output = path("MV01234O.TMP");
  const std::string input = path("MV01234I.TMP");
  writeTemp(output, "a longer first content");
  // The first content has 22 bytes and this one 5, so a file that was overwritten but not emptied
  // would still report 22.
  writeTemp(output, "short");
  ASSERT_EQ(os_->DosMove(output.c_str(), input.c_str()), noError);
  Handle h = 0;
  ASSERT_EQ(os_->DosOpen(input.c_str(), OpenUse::tempRead, &h), noError);
  std::uint64_t size = 0;
  EXPECT_EQ(os_->DosQueryFileInfo(h, &size), noError);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(os_->DosClose(h), noError);
}

TEST_P(PlatformContract, AFileHeldForWritingIsDeniedToASecondOpen) {
  const std::string output = path("MV01234O.TMP");
  Handle first = 0;
  ASSERT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &first), noError);
  Handle second = untouchedHandle;
  // The refusal must come even though both opens are made by the same process.
  EXPECT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &second), errorSharingViolation);
  EXPECT_EQ(second, untouchedHandle);
  EXPECT_EQ(os_->DosClose(first), noError);
  // Once closed, the file may be replaced.
  ASSERT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &second), noError);
  EXPECT_EQ(os_->DosClose(second), noError);
}

TEST_P(PlatformContract, FailuresGiveTheirNumberAndLeaveTheOutValues) {
  const std::string missing = path("missing");
  Handle h = untouchedHandle;
  EXPECT_EQ(os_->DosOpen(missing.c_str(), OpenUse::tableFile, &h), errorFileNotFound);
  EXPECT_EQ(os_->DosOpen(missing.c_str(), OpenUse::tempRead, &h), errorFileNotFound);
  EXPECT_EQ(h, untouchedHandle);
  EXPECT_EQ(os_->DosMove(missing.c_str(), path("other").c_str()), errorFileNotFound);

  const char* value = "untouched";
  EXPECT_EQ(os_->DosScanEnv("MIRVO_CONTRACT_UNSET", &value), errorEnvVarNotFound);
  EXPECT_STREQ(value, "untouched");

  char buffer[8];
  std::uint32_t got = 99;
  EXPECT_EQ(os_->DosRead(notOpen, buffer, sizeof buffer, &got), errorInvalidHandle);
  EXPECT_EQ(got, 0u);
  std::uint32_t written = 99;
  EXPECT_EQ(os_->DosWrite(notOpen, "x", 1, &written), errorInvalidHandle);
  EXPECT_EQ(written, 0u);
  got = 99;
  EXPECT_EQ(os_->readAt(notOpen, 0, buffer, sizeof buffer, &got), errorInvalidHandle);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(os_->DosClose(notOpen), errorInvalidHandle);
  std::uint32_t type = 99;
  EXPECT_EQ(os_->DosQueryHType(notOpen, &type), errorInvalidHandle);
  EXPECT_EQ(type, 99u);
  std::uint64_t size = 99;
  EXPECT_EQ(os_->DosQueryFileInfo(notOpen, &size), errorInvalidHandle);
  EXPECT_EQ(os_->DosQueryFilePtr(notOpen, &size), errorInvalidHandle);
  EXPECT_EQ(size, 99u);

  void* base = &value;
  EXPECT_EQ(os_->DosAllocMem(&base, 0), errorInvalidParameter);
  EXPECT_EQ(base, static_cast<void*>(&value));
}

TEST_P(PlatformContract, AHandleIsUsedOnlyAsItWasOpened) {
  const std::string output = path("MV01234O.TMP");
  Handle h = 0;
  ASSERT_EQ(os_->DosOpen(output.c_str(), OpenUse::tempWrite, &h), noError);
  char buffer[8];
  std::uint32_t got = 99;
  // A handle opened with tempWrite refuses reads with the same error as a handle that is not open,
  // yet it stays open and closes normally.
  EXPECT_EQ(os_->DosRead(h, buffer, sizeof buffer, &got), errorInvalidHandle);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(os_->DosClose(h), noError);
  // A closed handle is gone.
  EXPECT_EQ(os_->DosClose(h), errorInvalidHandle);
}

TEST_P(PlatformContract, MemoryIsZeroFilledAndWritable) {
  void* base = nullptr;
  const std::uint32_t size = 3 * 4096;
  ASSERT_EQ(os_->DosAllocMem(&base, size), noError);
  ASSERT_NE(base, nullptr);
  auto* bytes = static_cast<std::uint8_t*>(base);
  for (std::uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Fills the block to its last byte, so that each of the three 4096-byte stretches is shown to be
  // writable.
  std::memset(bytes, 0xA5, size);
  os_->DosFreeMem(base, size);
}

TEST_P(PlatformContract, SystemValuesEnvironmentAndProcess) {
  SystemValues values;
  ASSERT_EQ(os_->DosQuerySysInfo(values), noError);
  EXPECT_GE(values.maximumPathLength(), 260u);
  EXPECT_NE(values.pageSize(), 0u);
  // True for powers of two, as 4096 & 4095 is 0. It would also be true for 0, which the check
  // before it rules out.
  EXPECT_EQ(values.pageSize() & (values.pageSize() - 1), 0u);
  EXPECT_EQ(values.majorVersion(), 20u);
  EXPECT_EQ(values.minorVersion(), 45u);
  EXPECT_GT(values.totalPhysicalMemory(), 0u);

  GetParam()->setEnv(*os_, "MIRVO_CONTRACT_SET", "/some/where");
  const char* value = nullptr;
  EXPECT_EQ(os_->DosScanEnv("MIRVO_CONTRACT_SET", &value), noError);
  EXPECT_STREQ(value, "/some/where");

  std::uint32_t processId = 0;
  EXPECT_EQ(os_->DosGetInfoBlocks(&processId), noError);
  EXPECT_NE(processId, 0u);
}

// The sources of the system table are served as they are: the data file
// opens at its first place for reading by position, no place lies past the
// last, and the locale's name is the first of the variables that name it.
TEST_P(PlatformContract, TheCollationSourcesAreServedAsTheyAre) {
  const std::vector<std::uint8_t> built = test::builtCollationData();
  ASSERT_GT(built.size(), 16u);
  if (auto* fake = dynamic_cast<FakePlatform*>(os_.get())) {
    fake->files[MIRVO_COLLATION_DATA] = std::string(built.begin(), built.end());
    fake->collationDataPlaces = {MIRVO_COLLATION_DATA};
  }
  Handle h = untouchedHandle;
  std::uint64_t size = 0;
  ASSERT_EQ(os_->openCollationData(0, &h, &size), noError);
  EXPECT_EQ(size, built.size());
  std::uint8_t bytes[8] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(os_->readAt(h, 8, bytes, sizeof bytes, &got), noError);
  EXPECT_EQ(got, sizeof bytes);
  EXPECT_TRUE(std::equal(bytes, bytes + sizeof bytes, built.begin() + 8));
  EXPECT_EQ(os_->DosClose(h), noError);
  h = untouchedHandle;
  size = 7;
  EXPECT_EQ(os_->openCollationData(99, &h, &size), errorInvalidParameter);
  EXPECT_EQ(h, untouchedHandle);
  EXPECT_EQ(size, 7u);

  const char* before = std::getenv("LC_ALL");
  const std::string saved = before != nullptr ? before : "";
  GetParam()->setEnv(*os_, "LC_ALL", "de_DE.UTF-8");
  CollateLocale locale;
  os_->queryCollateLocale(locale);
  EXPECT_STREQ(locale.name, "de_DE.UTF-8");
  EXPECT_NE(std::find(locale.charset.begin(), locale.charset.end(), '\0'), locale.charset.end());
  if (before != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// The parameters are pointers to objects of static storage, so they remain valid when the tests
// run. The names become the last part of each test's name, and GoogleTest allows only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Both, PlatformContract, ::testing::Values(&posixLayer, &testDouble),
                         [](const ::testing::TestParamInfo<const Implementation*>& param) {
                           return std::string(param.param->name);
                         });

// The executable's own path, whole or not at all.
TEST(PosixPlatform, ProgramPathIsWholeOrNothing) {
  char buffer[PATH_MAX];
  // The result is a view into `buffer`, so it is good only until the buffer is used again further
  // down.
  const std::optional<std::string_view> self = programPath(buffer);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->front(), '/');
  EXPECT_EQ(access(std::string(*self).c_str(), X_OK), 0);

  const test::ScratchDirectory scratch;
  const std::string link = scratch.path() + "/link";
  const std::string target = "/a/target/of/some/length";
  // The target need not exist, because the link's text is read and not followed.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The target has 24 characters, and 25 bytes are just enough for it and its end.
  EXPECT_EQ(programPath({buffer, target.size() + 1}, link.c_str()), target);
  // One byte short of room for the whole path and its end: cut, so nothing.
  EXPECT_EQ(programPath({buffer, target.size()}, link.c_str()), std::nullopt);
  EXPECT_EQ(programPath(buffer, (scratch.path() + "/missing").c_str()), std::nullopt);
}

// The module built beside the tests offers the interface of this version.
TEST(PosixPlatform, TheModuleOffersItsVersionedInterface) {
  char buffer[PATH_MAX];
  std::string module(programPath(buffer).value_or(""));
  // Keeps the directory with its slash. If the path was not found, rfind gives npos, npos + 1
  // wraps to 0, and the string becomes empty, leaving the bare module name.
  module.erase(module.rfind('/') + 1);
  module += nlsModuleName;
  // RTLD_NOW resolves all symbols at load, so a missing one shows here and not at a later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << module;
  const auto entry = reinterpret_cast<NlsEntryPointFunction>(dlsym(handle, nlsEntryPoint));
  ASSERT_NE(entry, nullptr);
  const NlsModuleInterface* offered = entry();
  ASSERT_NE(offered, nullptr);
  EXPECT_EQ(offered->version, nlsInterfaceVersion);
  EXPECT_NE(offered->querySystemCollation, nullptr);
  // Must stay last, since `offered` is a pointer obtained from the module and may not be used once
  // it is unloaded.
  dlclose(handle);
}

// A UTF-8 locale that only ICU resolves (Danish spoken in Germany): the
// module hands over the collator's weights as the builder makes them.
TEST(PosixPlatform, TheModuleHandsOverTheCollatorsWeights) {
  CollateLocale locale;
  locale.name = "da_DE.UTF-8";
  std::strcpy(locale.charset.data(), "UTF-8");
  ModuleCollation answer;
  ASSERT_EQ(PosixPlatform().queryCollationModule(0, 65001, locale, answer), noError);
  SystemCollation built;
  ASSERT_EQ(platform::buildSystemCollation(0, 65001, {"da_DE.UTF-8", "UTF-8"}, built), 0u);
  EXPECT_EQ(answer.table, built.table);
  EXPECT_TRUE(answer.utf8);
  const std::optional<PrimaryWeights> weights = nlsdata::decodePrimaryWeights(answer.primary);
  ASSERT_TRUE(weights.has_value());
  EXPECT_TRUE(*weights == built.characters.primary);
}

}  // namespace
}  // namespace mirvo
