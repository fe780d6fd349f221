/*
 * Runs write_atomic on real files in temporary folders and checks content, mode, links and
 * leftovers. The two fault tests walk kAllSteps: one makes a step fail inside this process, the
 * other ends a forked child at that step. Both pass the step through g_fail_at, because the hook
 * is a plain function pointer and can capture nothing; it has to be set before write_atomic runs.
 */
#include "core/atomic_write.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zevo {
namespace {
namespace fs = std::filesystem;
using atomic_write_testing::Step;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The fault tests cover just the steps listed here, so a new Step value must be added to this list
// as well.
constexpr Step kAllSteps[] = {Step::kCreate, Step::kWrite, Step::kSync,  Step::kChmod,
                              Step::kClose,  Step::kRename, Step::kSyncDir};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type bits, so a regular file's 0100600 compares equal to 0600.
  return st.st_mode & 07777;
}

// Names in the folder other than the ones a test put there on purpose.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  // Looks at this folder alone, not below it; tests that involve two folders ask about both.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find("zevo-tmp") != std::string::npos) out.push_back(e.path().filename());
  return out;
}

Step g_fail_at;
int fail_at_step(Step s) { return s == g_fail_at ? ENOSPC : 0; }
int exit_at_step(Step s) {
  // _exit runs no destructors, so write_atomic gets no chance to clean up, much as if the process
  // were killed. Status 9 differs from the 0 of a child that ran to its end.
  if (s == g_fail_at) ::_exit(9);
  return 0;
}

// Clears the hook on any way out of the test, so that later tests in the process write normally.
struct HookReset {
  ~HookReset() { atomic_write_testing::set_fault_hook(nullptr); }
};

TEST(WriteAtomic, NewAndLooserFilesEndUpPrivate) {
  TempDir dir;
  ASSERT_TRUE(write_atomic(dir / "new.toml", "a = 1\n"));
  EXPECT_EQ(read_file(dir / "new.toml"), "a = 1\n");
  EXPECT_EQ(mode_of(dir / "new.toml"), 0600u);

  write_file(dir / "shared.json", "{}");
  // Set explicitly, so the old file is looser than 0600 whatever the process's mask.
  fs::permissions(dir / "shared.json", static_cast<fs::perms>(0644));
  ASSERT_TRUE(write_atomic(dir / "shared.json", "{\"a\": 1}\n"));
  EXPECT_EQ(read_file(dir / "shared.json"), "{\"a\": 1}\n");
  EXPECT_EQ(mode_of(dir / "shared.json"), 0600u);
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(WriteAtomic, ReplacesTheFileBehindALinkAndKeepsTheLink) {
  TempDir dir;
  write_file(dir / "real" / "config.toml", "old\n");
  fs::create_directories(dir / "home");
  // A relative target counts from the link's own folder, home, not from the working directory.
  fs::create_symlink("../real/config.toml", dir / "home" / "config.toml");
  fs::create_symlink("config.toml", dir / "home" / "again.toml");  // a link to the link

  ASSERT_TRUE(write_atomic(dir / "home" / "again.toml", "new\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "config.toml"));
  EXPECT_TRUE(fs::is_symlink(dir / "home" / "again.toml"));
  EXPECT_EQ(read_file(dir / "real" / "config.toml"), "new\n");
  EXPECT_TRUE(temporaries(dir / "home").empty());
  EXPECT_TRUE(temporaries(dir / "real").empty());
}

TEST(WriteAtomic, RefusesAFolderAndAMissingParent) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  EXPECT_FALSE(write_atomic(dir / "sub", "x"));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  // The parent folder is not created on the way to the failure.
  EXPECT_FALSE(write_atomic(dir / "missing" / "f", "x"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(WriteAtomic, FailureAtAnyStepKeepsTheTargetWholeAndLeavesNoTemporary) {
  HookReset reset;
  for (Step s : kAllSteps) {
    SCOPED_TRACE(static_cast<int>(s));
    TempDir dir;
    write_file(dir / "config.toml", "old = true\n");
    g_fail_at = s;
    atomic_write_testing::set_fault_hook(fail_at_step);
    auto st = write_atomic(dir / "config.toml", "new = true\n");
    atomic_write_testing::set_fault_hook(nullptr);

    ASSERT_FALSE(st);
    // The exact text shows that the hook's errno reaches the caller unchanged.
    EXPECT_EQ(st.error(), std::system_category().message(ENOSPC));
    // Only a failed folder flush comes after the rename: the new content is whole then.
    EXPECT_EQ(read_file(dir / "config.toml"), s == Step::kSyncDir ? "new = true\n" : "old = true\n");
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

TEST(WriteAtomic, KilledAtAnyStepLeavesOldOrNewContentNeverAPart) {
  // 1 MiB against the three bytes of "old", so a partly written target would match neither.
  std::string big_new(1 << 20, 'n');
  for (Step s : kAllSteps) {
    SCOPED_TRACE(static_cast<int>(s));
    TempDir dir;
    write_file(dir / "settings.json", "old");
    g_fail_at = s;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set after the fork, in the child's memory alone; the parent's hook stays null and needs no
      // HookReset.
      atomic_write_testing::set_fault_hook(exit_at_step);
      (void)write_atomic(dir / "settings.json", big_new);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A 0 here would mean that write_atomic never came to step s.
    EXPECT_EQ(WEXITSTATUS(status), 9);
    std::string now = read_file(dir / "settings.json");
    EXPECT_TRUE(now == "old" || now == big_new) << now.size() << " bytes";
    // The hook runs before its step: an exit at kRename still leaves "old", and kSyncDir is the
    // one step that follows the rename.
    EXPECT_EQ(now == big_new, s == Step::kSyncDir);
  }
}

}  // namespace
}  // namespace zevo
