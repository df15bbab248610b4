// The record of the temporary files that an ending signal or a fatal error
// removes: it follows the files of a sort through their renames and
// deletions, and removes exactly the files recorded, under their current
// names; and the fault signals, real or sent, that end a process with its
// files removed.
#include "platform/posix/temp_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix/signals.h"
#include "support/scratch_directory.h"

namespace mirvo::platform {
namespace {

class TempRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string make(const char* name) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    return path;
  }
  bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  test::ScratchDirectory scratch_;
  std::string dir_;
};

TEST_F(TempRegistryTest, FollowsTheFilesOfASortAndRemovesThem) {
  TempFileRegistry registry;
  const std::string output = make("MV01234O.TMP");
  const std::string input = dir_ + "/MV01234I.TMP";
  ASSERT_TRUE(registry.add(output.c_str()));
  // A pass starts: the output file becomes the input file, and a new
  // output file is made.
  ASSERT_EQ(std::rename(output.c_str(), input.c_str()), 0);
  registry.renamed(output.c_str(), input.c_str());
  EXPECT_TRUE(registry.holds(input.c_str()));
  EXPECT_FALSE(registry.holds(output.c_str()));
  make("MV01234O.TMP");
  ASSERT_TRUE(registry.add(output.c_str()));
  // The next pass replaces the input file by a rename onto it.
  ASSERT_EQ(std::rename(output.c_str(), input.c_str()), 0);
  registry.renamed(output.c_str(), input.c_str());
  make("MV01234O.TMP");
  ASSERT_TRUE(registry.add(output.c_str()));
  const std::string other = make("other");

  registry.unlinkAll();
  EXPECT_FALSE(exists(input));
  EXPECT_FALSE(exists(output));
  EXPECT_TRUE(exists(other));
}

TEST_F(TempRegistryTest, ForgetsADeletedFile) {
  TempFileRegistry registry;
  const std::string input = make("MV01234I.TMP");
  ASSERT_TRUE(registry.add(input.c_str()));
  registry.removed(input.c_str());
  // Someone else's file under that name afterwards is not touched.
  registry.unlinkAll();
  EXPECT_TRUE(exists(input));
  EXPECT_FALSE(registry.holds(input.c_str()));
}

// With a keeper, the record knows its file from another one that comes to
// carry the name: only its own file is removed.
TEST_F(TempRegistryTest, KeepsItsFileAndLeavesAnotherUnderTheName) {
  TempFileRegistry registry;
  const std::string input = make("MV01234I.TMP");
  const int fd = open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(registry.add(input.c_str(), fd));
  close(fd);
  EXPECT_GE(registry.keeperOf(input.c_str()), 3);
  EXPECT_TRUE(registry.stillAt(input.c_str()));
  // Another process's file is renamed over the name.
  const std::string theirs = make("theirs");
  ASSERT_EQ(std::rename(theirs.c_str(), input.c_str()), 0);
  EXPECT_FALSE(registry.stillAt(input.c_str()));
  registry.unlinkAll();
  EXPECT_TRUE(exists(input));
}

TEST_F(TempRegistryTest, RemoveAllDeletesAndForgets) {
  TempFileRegistry registry;
  const std::string input = make("MV01234I.TMP");
  const std::string other = make("other");
  ASSERT_TRUE(registry.add(input.c_str()));
  registry.removeAll();
  EXPECT_FALSE(exists(input));
  EXPECT_FALSE(registry.holds(input.c_str()));
  make("MV01234I.TMP");
  registry.unlinkAll();
  EXPECT_TRUE(exists(input));
  EXPECT_TRUE(exists(other));
}

// A child with the clean-up installed and `path` recorded runs `body`; the
// wait status, and what the child wrote to standard error.
struct Ended {
  int status = 0;
  std::string err;
};
Ended runChild(const std::string& path, const std::function<void()>& body) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    for (const int sig : {SIGSEGV, SIGBUS}) signal(sig, SIG_DFL);
    installInterruptCleanup();
    tempFileRegistry().add(path.c_str());
    body();
    _exit(0);
  }
  close(err[1]);
  Ended ended;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
    ended.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(err[0]);
  waitpid(child, &ended.status, 0);
  return ended;
}

// A page that faults when touched.
volatile char* inaccessiblePage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile char*>(page);
}

TEST_F(TempRegistryTest, FaultsEndTheProcessByTheirSignalWithTheFilesRemoved) {
  const std::string mapped = make("mapped");
  struct Case {
    const char* name;
    std::function<void()> body;
    int signal;  // 0: exit with `exitCode`, having written `err`
    int exitCode = 0;
    const char* err = "";
  };
  const Case cases[] = {
      {"a real SIGSEGV", [] { static_cast<void>(*inaccessiblePage()); }, SIGSEGV},
      {"a real SIGBUS",
       [&] {
         // A mapping of a file past its end faults with SIGBUS.
         const int fd = open(mapped.c_str(), O_RDWR);
         if (fd < 0 || ftruncate(fd, 4096) != 0) return;
         void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
         if (map == MAP_FAILED || ftruncate(fd, 0) != 0) return;
         static_cast<void>(*static_cast<volatile char*>(map));
       },
       SIGBUS},
      // Sent, not a fault: nothing would fault again, and the stack that
      // is watched does not matter.
      {"kill -SEGV",
       [] {
         volatile char* page = inaccessiblePage();
         reportStackExhaustion("stack\n", 6, 2, reinterpret_cast<std::uintptr_t>(page) + 4096);
         kill(getpid(), SIGSEGV);
       },
       SIGSEGV},
      {"kill -BUS", [] { kill(getpid(), SIGBUS); }, SIGBUS},
      {"the stack unable to grow",
       [] {
         volatile char* page = inaccessiblePage();
         reportStackExhaustion("stack\n", 6, 2, reinterpret_cast<std::uintptr_t>(page) + 4096);
         static_cast<void>(*page);
       },
       0, 2, "stack\n"},
      // After a fatal error's message, on its way out: no second message.
      {"the stack unable to grow after a message",
       [] {
         volatile char* page = inaccessiblePage();
         reportStackExhaustion("stack\n", 6, 2, reinterpret_cast<std::uintptr_t>(page) + 4096);
         noteFatalMessage(3);
         static_cast<void>(*page);
       },
       0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make("MV01234O.TMP");
    const Ended ended = runChild(path, c.body);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.status;
      EXPECT_EQ(WTERMSIG(ended.status), c.signal);
      EXPECT_EQ(ended.err, "");
    } else {
      ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
      EXPECT_EQ(WEXITSTATUS(ended.status), c.exitCode);
      EXPECT_EQ(ended.err, c.err);
    }
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(TempRegistryTest, RefusesANameTooLongOrAFullRecord) {
  TempFileRegistry registry;
  EXPECT_FALSE(registry.add(std::string(PATH_MAX, 'x').c_str()));
  for (std::size_t i = 0; i < TempFileRegistry::capacity; ++i) {
    EXPECT_TRUE(registry.add(("name" + std::to_string(i)).c_str()));
  }
  EXPECT_FALSE(registry.add("one more"));
}

}  // namespace
}  // namespace mirvo::platform
