#include "install/trash.h"

#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/codex_home.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

// The desktop's Trash of a fake home: $XDG_DATA_HOME/Trash. GLib reads the
// home and data folders once per process, so the tests here share one home.
struct Trash : ::testing::Test {
  static void SetUpTestSuite() {
    root = new testing::TempDir;
    env = new testing::ScopedEnv;
    env->set("HOME", (*root / "home").string()).set("XDG_DATA_HOME", (*root / "data").string());
  }
  static void TearDownTestSuite() {
    delete env;
    delete root;
  }
  static inline testing::TempDir* root = nullptr;
  static inline testing::ScopedEnv* env = nullptr;
  const fs::path trash = *root / "data/Trash";

  fs::path item(const std::string& name) {
    testing::write_file(*root / "home/Downloads" / name / "Contents/Info.plist", name);
    return *root / "home/Downloads" / name;
  }
  // The names that `gio list trash://` shows, through the desktop's file service on a bus of its own.
  static std::string listed() {
    std::string out;
    if (FILE* pipe = ::popen("dbus-run-session -- gio list trash:// 2>/dev/null", "r")) {
      char buffer[512];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }
};

TEST_F(Trash, TrashedCopyCanBeSeenAndRestored) {
  const fs::path old = item("Zevo API.app");
  ASSERT_TRUE(move_to_trash(old));
  ASSERT_TRUE(move_to_trash(item("Zevo API.app"))) << "a second copy of the same name";
  EXPECT_FALSE(fs::exists(old));
  const auto files = testing::folder_names(trash / "files");
  ASSERT_EQ(files.size(), 2u) << "the second one under a name of its own";
  EXPECT_EQ(testing::read_file(trash / "files/Zevo API.app/Contents/Info.plist"), "Zevo API.app");
  // Where it came from, for the file manager's "restore".
  const std::string info = testing::read_file(trash / "info/Zevo API.app.trashinfo");
  EXPECT_NE(info.find("Path=" + (*root / "home/Downloads").string() + "/Zevo%20API.app\n"), std::string::npos) << info;

  if (::access("/usr/libexec/gvfsd-trash", X_OK) != 0) GTEST_SKIP() << "gvfs is not installed";
  EXPECT_NE(listed().find("Zevo API.app\n"), std::string::npos) << listed();
}

TEST_F(Trash, ALinkIsMovedAsTheLinkAndAMissingPathStays) {
  const fs::path target = item("Real.app");
  fs::create_symlink(target, *root / "home/Downloads/Linked.app");
  ASSERT_TRUE(move_to_trash(*root / "home/Downloads/Linked.app"));
  EXPECT_TRUE(fs::is_symlink(trash / "files/Linked.app"));
  EXPECT_TRUE(fs::is_directory(target / "Contents"));

  const Status missing = move_to_trash(*root / "home/Downloads/Gone.app");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("无法移到废纸篓：")) << missing.error();
}

// A move takes an older copy back out of the Trash when the new one cannot
// take its place.
TEST_F(Trash, ATrackedCopyComesBackToItsPlace) {
  const fs::path old = item("Back.app");
  auto trashed = move_to_trash_tracked(old);
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ(trashed->file, fs::canonical(trash / "files") / "Back.app");
  EXPECT_EQ(trashed->info, fs::canonical(trash / "info") / "Back.app.trashinfo");
  EXPECT_TRUE(fs::exists(trashed->info));

  testing::write_file(old / "other", "another program's");
  EXPECT_FALSE(put_back_from_trash(*trashed, old)) << "nothing is replaced";
  EXPECT_TRUE(fs::exists(trashed->file / "Contents/Info.plist"));
  fs::remove_all(old);

  ASSERT_TRUE(put_back_from_trash(*trashed, old));
  EXPECT_EQ(testing::read_file(old / "Contents/Info.plist"), "Back.app");
  EXPECT_FALSE(fs::exists(trashed->file));
  EXPECT_FALSE(fs::exists(trashed->info)) << "the Trash no longer lists it";
}

}  // namespace
}  // namespace zevo
