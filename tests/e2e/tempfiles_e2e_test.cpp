// End-to-end: the temporary files in a directory that others may share.
// Their names are predictable from the process id, so a shell prepares the
// directory under its own id and then execs the binary, which keeps it.
// Whatever the shell put there beforehand (a symbolic link, a file of
// another user, a second hard link, a file locked by another holder) must
// not be followed, written or truncated; the user's own leftover is
// replaced. The files are private to the user whatever the umask, and they
// go where TMP (or TMPDIR, or else /tmp) says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/message.h"
#include "support/run_binary.h"
#include "support/same_output.h"

namespace mirvo::test {
namespace {

// Whether a case can run as this user: one that needs root and does not
// have it is added to the list in `skipped` instead.
bool runsHere(bool needsRoot, const char* name, std::string& skipped) {
  if (!needsRoot || geteuid() == 0) return true;
  skipped += std::string(skipped.empty() ? "" : ", ") + name;
  return false;
}

// In the smallest work area: two runs merged in one pass, or three runs
// merged in two; each more output than a pipe holds.
const Lines& twoRuns() { return inputOfRuns(2); }
const Lines& threeRuns() { return inputOfRuns(3); }

// Sets O and I to this shell's temporary file names in $TMP; after `exec`
// they are the program's.
const std::string shellTempNames =
    "N=\"$TMP/MV$(printf %05d $(($$ % 65536)))\"; O=\"${N}O.TMP\"; I=\"${N}I.TMP\"; ";
const std::string sortCommand = "exec \"$MIRVO\" /U /A /M100k";

std::string ownerOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_uid) + (S_ISLNK(st.st_mode) ? " link" : "");
}

// Runs the sort of `lines` in `scratch` after `setup` has prepared its
// temporary names there (below tmp/, with a file "target" that holds
// "keep" beside them).
RunResult sortAfter(const std::string& setup, const Lines& lines, const ScratchDirectory& scratch) {
  writeFile(scratch.path() + "/target", "keep");
  RunSpec job;
  job.shell = shellTempNames + setup + sortCommand;
  job.input = lines.input;
  job.workingDirectory = scratch.sub("cwd");
  job.env = {{"TMP", scratch.sub("tmp")}, {"SCRATCH", scratch.path()}};
  return runMirvo(job);
}

TEST(EndToEndTempFiles, WhatOthersLeftAtTheNamesIsNeverUsed) {
  // `after` checks, given the scratch directory and the output file's path,
  // that what was there is intact.
  struct Case {
    const char* name;
    std::string setup;
    std::function<void(const std::string&, const std::string&)> after;
    bool needsRoot = false;  // to give a file to another user
  };
  const auto targetKept = [](const std::string& scratch, const std::string&) {
    EXPECT_EQ(readFile(scratch + "/target"), "keep");
  };
  const auto outputKept = [](const std::string&, const std::string& output) {
    EXPECT_EQ(readFile(output), "keep");
  };
  const auto fifoKept = [](const std::string&, const std::string& output) {
    struct stat st {};
    EXPECT_TRUE(lstat(output.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  };
  const std::vector<Case> cases = {
      {"symbolic link to a file", "ln -s \"$SCRATCH/target\" \"$O\"; ",
       [&](const std::string& scratch, const std::string& output) {
         targetKept(scratch, output);
         EXPECT_EQ(ownerOf(output), std::to_string(geteuid()) + " link");
       }},
      {"dangling symbolic link", "ln -s \"$SCRATCH/absent\" \"$O\"; ",
       [](const std::string& scratch, const std::string&) {
         EXPECT_EQ(ownerOf(scratch + "/absent"), "none");
       }},
      {"file of another user", "printf keep > \"$O\"; chown 65534 \"$O\"; ",
       [&](const std::string& scratch, const std::string& output) {
         outputKept(scratch, output);
         EXPECT_EQ(ownerOf(output), "65534");
       },
       true},
      // Opened without waiting for a reader, and refused at once.
      {"FIFO", "mkfifo \"$O\"; ", fifoKept},
      {"FIFO of another user", "mkfifo \"$O\"; chown 65534 \"$O\"; ", fifoKept, true},
      {"second hard link", "ln \"$SCRATCH/target\" \"$O\"; ", targetKept},
      {"directory", "mkdir \"$O\"; ", targetKept},
      // The lock is on fd 9, which the program inherits but does not own.
      {"locked by another holder", "printf keep > \"$O\"; exec 9<\"$O\"; flock -x 9; ", outputKept},
  };
  std::string skipped;
  for (const Case& c : cases) {
    if (!runsHere(c.needsRoot, c.name, skipped)) continue;
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string tmp = scratch.sub("tmp");
    const RunResult r = sortAfter(c.setup, twoRuns(), scratch);
    EXPECT_EQ(r.err, messageBytes(Message::cannotOpenTempWrite));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    c.after(scratch.path(), tmp + "/" + tempFileName(r.processId, 'O'));
    EXPECT_TRUE(listDirectory(scratch.path() + "/cwd").empty());
  }
  if (!skipped.empty()) GTEST_SKIP() << "needs root, not run: " << skipped;
}

// The user's own leftovers are replaced: the sort succeeds and leaves
// nothing.
TEST(EndToEndTempFiles, OwnLeftoversAreReplaced) {
  struct Case {
    const char* name;
    std::string setup;
    const Lines* lines;
  };
  const std::vector<Case> cases = {
      {"stale output and input files", "printf stale > \"$O\"; printf stale > \"$I\"; ",
       &threeRuns()},
      {"long stale output file", "head -c 500000 /dev/zero > \"$O\"; ", &twoRuns()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const RunResult r = sortAfter(c.setup, *c.lines, scratch);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(sameOutput(r.out, c.lines->sorted));
    EXPECT_TRUE(listDirectory(scratch.path() + "/tmp").empty());
    EXPECT_EQ(readFile(scratch.path() + "/target"), "keep");
  }
}

// What others left at the input name is neither deleted nor replaced when
// the first pass renames the runs onto it: the rename fails with its
// message, the thing there stays as it was, and the runs are removed.
TEST(EndToEndTempFiles, WhatOthersLeftAtTheInputNameIsRefused) {
  struct Case {
    const char* name;
    std::string setup;
    const char* kept;  // what `ls -ld` of the input name begins with
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"symbolic link to a file", "ln -s \"$SCRATCH/target\" \"$I\"; ", "l"},
      {"dangling symbolic link", "ln -s \"$SCRATCH/absent\" \"$I\"; ", "l"},
      {"FIFO", "mkfifo \"$I\"; ", "p"},
      {"directory", "mkdir \"$I\"; ", "d"},
      {"second hard link", "ln \"$SCRATCH/target\" \"$I\"; ", "-"},
      {"locked by another holder", "printf keep > \"$I\"; exec 9<\"$I\"; flock -x 9; ", "-"},
      {"file of another user", "printf keep > \"$I\"; chown 65534 \"$I\"; ", "-", true},
      {"FIFO of another user", "mkfifo \"$I\"; chown 65534 \"$I\"; ", "p", true},
  };
  std::string skipped;
  for (const Case& c : cases) {
    if (!runsHere(c.needsRoot, c.name, skipped)) continue;
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string tmp = scratch.sub("tmp");
    const RunResult r = sortAfter(c.setup, threeRuns(), scratch);
    EXPECT_EQ(r.err, messageBytes(Message::cannotRenameTemp));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    const std::string input = tempFileName(r.processId, 'I');
    EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{input});
    struct stat st {};
    ASSERT_EQ(lstat((tmp + "/" + input).c_str(), &st), 0);
    const char type = S_ISLNK(st.st_mode)    ? 'l'
                      : S_ISFIFO(st.st_mode) ? 'p'
                      : S_ISDIR(st.st_mode)  ? 'd'
                                             : '-';
    EXPECT_EQ(type, c.kept[0]);
    if (type == '-') {
      EXPECT_EQ(readFile(tmp + "/" + input), "keep");
    }
    EXPECT_EQ(readFile(scratch.path() + "/target"), "keep");
  }
  if (!skipped.empty()) GTEST_SKIP() << "needs root, not run: " << skipped;
}

// The last pass is held on a full pipe while its input file is examined.
TEST(EndToEndTempFiles, FilesArePrivateWhateverTheUmask) {
  struct Case {
    const char* name;
    std::string setup;
    const Lines* lines;
  };
  const std::vector<Case> cases = {
      {"created under umask 000", "umask 000; ", &threeRuns()},
      // With two runs the file held is this very file, renamed.
      {"own leftover of mode 0666", "umask 000; printf x > \"$O\"; chmod 666 \"$O\"; ", &twoRuns()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const std::string tmp = scratch.sub("tmp");
    RunSpec job;
    job.shell = shellTempNames + c.setup + sortCommand;
    job.input = c.lines->input;
    job.workingDirectory = scratch.sub("cwd");
    job.env = {{"TMP", tmp}};
    job.whileOutputHeld = [&](int processId) {
      const std::vector<std::string> held = listDirectory(tmp);
      ASSERT_EQ(held, std::vector<std::string>{tempFileName(processId, 'I')});
      EXPECT_EQ(fileMode(tmp + "/" + held[0]), 0600);
    };
    const RunResult r = runMirvo(job);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(sameOutput(r.out, c.lines->sorted));
    EXPECT_TRUE(listDirectory(tmp).empty());
  }
}

// Where the files go: TMP with or without a trailing slash, TMPDIR when TMP
// is not set at all, /tmp when neither is set (or TMPDIR is empty), the
// current directory when TMP is set but empty. The last pass's input file
// is there while the pass is held on a full pipe; a sort leaves nothing in
// any of them, whether it succeeds or fails.
TEST(EndToEndTempFiles, DirectoryFromTmpThenTmpdirThenSlashTmp) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // "@" stands for the scratch directory
    std::string where;                       // below the scratch directory, or "/tmp"
  };
  const std::vector<Case> cases = {
      {"TMP", {{"TMP", "@/a"}}, "a"},
      {"TMP with slash", {{"TMP", "@/a/"}}, "a"},
      {"TMPDIR", {{"TMPDIR", "@/b"}}, "b"},
      {"TMP before TMPDIR", {{"TMP", "@/a"}, {"TMPDIR", "@/b"}}, "a"},
      {"empty TMP", {{"TMP", ""}, {"TMPDIR", "@/b"}}, "cwd"},
      {"empty TMPDIR", {{"TMPDIR", ""}}, "/tmp"},
      {"neither", {}, "/tmp"},
  };
  for (const Case& c : cases) {
    for (bool fail : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fail ? ", failing" : ", succeeding"));
      ScratchDirectory scratch;
      for (const char* dir : {"a", "b", "cwd"}) scratch.sub(dir);
      RunSpec job;
      job.args = {"/U", "/A", "/M100k"};
      job.input = threeRuns().input;
      job.workingDirectory = scratch.path() + "/cwd";
      for (auto [name, value] : c.env) {
        if (!value.empty() && value[0] == '@') value = scratch.path() + value.substr(1);
        job.env[name] = value;
      }
      // Each directory holds the input file of the held pass, or nothing; in
      // the shared /tmp only this run's own name is looked at.
      const auto expectHeldIn = [&](int processId, const std::string& where) {
        const std::string held = tempFileName(processId, 'I');
        for (const char* dir : {"a", "b", "cwd"}) {
          SCOPED_TRACE(dir);
          EXPECT_EQ(listDirectory(scratch.path() + "/" + dir),
                    where == dir ? std::vector<std::string>{held} : std::vector<std::string>{});
        }
        EXPECT_EQ(fileMode("/tmp/" + held) >= 0, where == "/tmp");
      };
      if (fail) {
        job.outputPath = "/dev/full";
      } else {
        job.whileOutputHeld = [&](int processId) { expectHeldIn(processId, c.where); };
      }
      const RunResult r = runMirvo(job);
      EXPECT_EQ(r.exitCode, fail ? 2 : 0);
      if (!fail) {
        EXPECT_TRUE(sameOutput(r.out, threeRuns().sorted));
      }
      expectHeldIn(r.processId, "");
    }
  }
}

// Two sorts in pid namespaces of their own have the same process id, so the
// same names in a shared TMP. The first is held (by a delay that strace puts
// on one system call) in the gap after it closed its output file and before
// it renamed it, or after the rename and before it reopened the file; the
// second, which needs runs too, starts in that gap. It fails with its
// message, and the first sorts its own input.
TEST(EndToEndTempFiles, SameNamesInAnotherPidNamespaceNeverMix) {
  RunSpec probe;
  probe.shell =
      "unshare --user --map-root-user --pid --fork strace -f -qq --seccomp-bpf -o /dev/null true "
      "&& echo ok";
  if (runMirvo(probe).out != "ok\n") {
    GTEST_SKIP() << "needs unshare --user --pid --fork and strace, which do not work here";
  }
  const Lines theirs = numberedLines(9000, "other ", "");
  struct Case {
    const char* gap;
    const char* call;  // delayed on leaving, the first time it is made
    Message second;
  };
  for (const Case& c :
       {Case{"closed, not yet renamed", "unlink", Message::cannotOpenTempWrite},
        Case{"renamed, not yet reopened", "renameat2", Message::cannotRenameTemp}}) {
    SCOPED_TRACE(c.gap);
    ScratchDirectory scratch;
    const std::string at = scratch.path() + "/";
    writeFile(at + "in1", threeRuns().input);
    writeFile(at + "in2", theirs.input);
    RunSpec job;
    job.shell =
        "ns=\"unshare --user --map-root-user --pid --fork strace -f -qq --seccomp-bpf "
        "-e trace=$CALL\"; cd \"$SCRATCH\"; "
        "$ns -o log -e inject=$CALL:delay_exit=3000000:when=1 "
        "\"$MIRVO\" /U /A /M100k <in1 >out1 2>err1 & first=$!; "
        "n=0; until grep -q \"$CALL(\" log 2>/dev/null || [ $n -ge 3000 ]; do "
        "sleep 0.01; n=$((n+1)); done; "
        "$ns -o /dev/null \"$MIRVO\" /U /A /M100k <in2 >out2 2>err2; echo $? >rc2; "
        "wait $first; echo $? >rc1";
    job.env = {{"TMP", scratch.sub("tmp")}, {"SCRATCH", scratch.path()}, {"CALL", c.call}};
    runMirvo(job);
    EXPECT_EQ(readFile(at + "rc1"), "0\n");
    EXPECT_EQ(readFile(at + "err1"), "");
    EXPECT_TRUE(sameOutput(readFile(at + "out1"), threeRuns().sorted));
    EXPECT_EQ(readFile(at + "rc2"), "2\n");
    EXPECT_EQ(readFile(at + "err2"), messageBytes(c.second));
    EXPECT_TRUE(readFile(at + "out2").empty());
  }
}

// A TMP too long for the temporary names is ignored: the files go where an
// unset TMP sends them, TMPDIR or else /tmp, never into the current
// directory. One character less is the longest TMP that is used; that
// directory does not exist, so the run files cannot be made there.
TEST(EndToEndTempFiles, TmpTooLongForTheNamesIsIgnored) {
  const std::size_t longest = 4096 - 14;  // PATH_MAX less a slash, a name and a NUL
  struct Case {
    const char* name;
    std::size_t tmpLength;
    bool withTmpdir;
    std::string where;  // "b" below the scratch directory, "/tmp", or "" for none
  };
  const std::vector<Case> cases = {
      {"one too long, TMPDIR set", longest + 1, true, "b"},
      {"far too long, TMPDIR set", 5000, true, "b"},
      {"too long, TMPDIR not set", longest + 1, false, "/tmp"},
      {"longest used", longest, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    RunSpec job;
    job.args = {"/U", "/A", "/M100k"};
    job.input = threeRuns().input;
    job.workingDirectory = scratch.sub("cwd");
    job.env = {{"TMP", "/" + std::string(c.tmpLength - 1, 'x')}};
    if (c.withTmpdir) job.env["TMPDIR"] = scratch.sub("b");
    // Where the last pass's input file is while the pass is held.
    const auto expectHeldIn = [&](int processId, const std::string& where) {
      const std::string held = tempFileName(processId, 'I');
      EXPECT_EQ(listDirectory(scratch.path() + "/cwd"), std::vector<std::string>{});
      if (c.withTmpdir) {
        EXPECT_EQ(listDirectory(scratch.path() + "/b"),
                  where == "b" ? std::vector<std::string>{held} : std::vector<std::string>{});
      }
      EXPECT_EQ(fileMode("/tmp/" + held) >= 0, where == "/tmp");
    };
    job.whileOutputHeld = [&](int processId) { expectHeldIn(processId, c.where); };
    const RunResult r = runMirvo(job);
    if (c.where.empty()) {
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err, messageBytes(Message::cannotOpenTempWrite));
    } else {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_TRUE(sameOutput(r.out, threeRuns().sorted));
    }
    expectHeldIn(r.processId, "");
  }
}

}  // namespace
}  // namespace mirvo::test
