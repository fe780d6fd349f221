#include "install/move_app.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "core/build_settings.h"
#include "platform/app_bundle.h"
#include "platform/copy_tree.h"
#include "testing/bundle.h"
#include "testing/codex_home.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

// A fake home with Downloads and Applications, a stand-in for "/Applications"
// (system) tried first, and a Trash that keeps what it gets in a folder.
struct MoveApp : ::testing::Test {
  testing::TempDir root;
  fs::path system = root / "Applications";
  fs::path home = root / "home";
  fs::path apps = home / "Applications";
  fs::path bundle = home / "Downloads/Zevo API.app";
  std::vector<fs::path> trashed;
  std::vector<fs::path> trashed_from;  // where each came from, which the Trash restores it to
  bool trash_works = true;
  std::function<void()> after_trash = [] {};
  MoveFolders folders{{system, apps}, [this](const fs::path& path) -> Result<TrashedItem> {
                        if (!trash_works) return fail("无法移到废纸篓：busy");
                        trashed.push_back(root / "trash" / std::to_string(trashed.size()));
                        trashed_from.push_back(path);
                        fs::create_directories(root / "trash");
                        fs::rename(path, trashed.back());
                        after_trash();
                        return TrashedItem{trashed.back(), {}};
                      }};

  MoveApp() {
    fs::create_directories(system);
    fs::create_directories(apps);
    write_app(bundle, std::string(kBundleId), "new");
  }
  static void write_app(const fs::path& at, const std::string& id, const std::string& version) {
    testing::write_bundle(at, {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", version}});
    testing::write_file(at / "Contents/MacOS/zevo-api-desktop", "#!" + version);
  }
  static std::string fmt_other(const fs::path& target) {
    return "「应用程序」中已有同名的其他程序（" + target.string() + "），未做修改";
  }
  static std::optional<std::string> version(const fs::path& app) {
    return bundle_info_string(app, "CFBundleShortVersionString");
  }
  std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MoveApp, CopiesIntoTheFirstWritableFolderAndLeavesTheOriginal) {
  auto moved = move_app_into(bundle, folders);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, system / "Zevo API.app");
  EXPECT_EQ(version(*moved), "new");
  EXPECT_EQ(testing::read_file(*moved / "Contents/MacOS/zevo-api-desktop"), "#!new");
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"}) << "no probe or staging left";
  EXPECT_TRUE(fs::exists(bundle / "Contents/Info.plist")) << "the old copy is the new copy's to clean up";
}

TEST_F(MoveApp, FolderThatIsNoDirectoryIsSkipped) {
  fs::remove(system);
  testing::write_file(system, "not a folder");
  auto moved = move_app_into(bundle, folders);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, apps / "Zevo API.app");
  folders.applications = {root / "missing", system};
  EXPECT_EQ(move_app_into(bundle, folders).error(), "无法写入「应用程序」文件夹");
}

// The Trash lists a copy under the name it had and restores it to where it
// was: the older copy goes there from the app's own place.
TEST_F(MoveApp, OlderCopyGoesToTheTrashFromItsOwnPlaceThenTheNewCopyTakesIt) {
  write_app(system / "Zevo API.app", std::string(kBundleId), "old");
  testing::write_file(system / ".Zevo API.app.zevo-moving/leftover", "from a failed move");

  auto moved = move_app_into(bundle, folders);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(version(system / "Zevo API.app"), "new");
  EXPECT_FALSE(fs::exists(system / "Zevo API.app/leftover"));
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(version(trashed[0]), "old");
  EXPECT_EQ(trashed_from, std::vector<fs::path>{system / "Zevo API.app"});
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});
}

// A move by two renames (no exchange on the file system) whose put-back
// failed left the app aside under a hidden name: the next move brings it
// back first, and it reaches the Trash from the app's place as any older copy.
TEST_F(MoveApp, WhatAnEarlierMoveLeftAsideComesBackOrGoesToTheTrash) {
  const fs::path aside = system / ".Zevo API.app.zevo-moving.old";
  write_app(aside, std::string(kBundleId), "old");
  folders.copy = [](const fs::path&, const fs::path&) -> Status { return fail("disk full"); };
  EXPECT_EQ(move_app_into(bundle, folders).error(), "无法拷贝到「应用程序」");
  EXPECT_EQ(version(system / "Zevo API.app"), "old") << "a failed move still brings the app back";
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});

  folders.copy = copy_tree;
  for (const bool app_in_place : {false, true}) {
    SCOPED_TRACE(app_in_place ? "beside the app" : "instead of the app");
    fs::remove_all(system / "Zevo API.app");
    if (app_in_place) write_app(system / "Zevo API.app", std::string(kBundleId), "installed");
    write_app(aside, std::string(kBundleId), "old");
    fs::remove_all(root / "trash");
    trashed.clear();
    trashed_from.clear();
    auto moved = move_app_into(bundle, folders);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(version(system / "Zevo API.app"), "new");
    std::vector<std::string> versions;
    for (const auto& t : trashed) versions.push_back(version(t).value_or("?"));
    const std::vector<std::string> want =
        app_in_place ? std::vector<std::string>{"installed", "old"} : std::vector<std::string>{"old"};
    EXPECT_EQ(versions, want);
    EXPECT_EQ(trashed_from, std::vector<fs::path>(trashed.size(), system / "Zevo API.app"));
    EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});
  }
}

TEST_F(MoveApp, SameNameOfAnotherAppChangesNothing) {
  const std::string want = fmt_other(system / "Zevo API.app");
  write_app(system / "Zevo API.app", "com.other.app", "other");
  EXPECT_EQ(move_app_into(bundle, folders).error(), want);

  fs::remove_all(system / "Zevo API.app");
  testing::write_file(system / "Zevo API.app/readme", "no Info.plist");
  EXPECT_EQ(move_app_into(bundle, folders).error(), want);

  fs::remove_all(system / "Zevo API.app");
  fs::create_symlink(root / "nowhere", system / "Zevo API.app");
  EXPECT_EQ(move_app_into(bundle, folders).error(), want) << "a dangling link is not replaced";

  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});
}

TEST_F(MoveApp, RunningFromTheTargetItself) {
  write_app(system / "Zevo API.app", std::string(kBundleId), "new");
  EXPECT_EQ(move_app_into(fs::path(system.string() + "//Zevo API.app/"), folders).error(), "已在「应用程序」中");
  EXPECT_EQ(move_app_into("/", folders).error(), "程序位置异常");
}

TEST_F(MoveApp, OldCopyThatCannotBeTrashedStaysAndStagingGoes) {
  write_app(system / "Zevo API.app", std::string(kBundleId), "old");
  trash_works = false;
  auto moved = move_app_into(bundle, folders);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "无法移走旧版本（无法移到废纸篓：busy）");
  EXPECT_EQ(version(system / "Zevo API.app"), "old");
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});
}

// The staging copy is gone when it should take the target's place (another
// copy of the app moving itself at the same time removes it): the rename
// really fails, and the older copy comes back out of the Trash to its place.
TEST_F(MoveApp, FailedRenameLeavesTheOlderCopyInPlace) {
  write_app(system / "Zevo API.app", std::string(kBundleId), "old");
  folders.copy = [](const fs::path& from, const fs::path& to) -> Status {
    if (auto copied = copy_tree(from, to); !copied) return copied;
    fs::remove_all(to);
    return {};
  };
  const std::string failed = "拷不进「应用程序」：" + std::string(std::strerror(ENOENT));
  auto moved = move_app_into(bundle, folders);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), failed);
  EXPECT_EQ(version(system / "Zevo API.app"), "old");
  EXPECT_TRUE(testing::folder_names(root / "trash").empty()) << "taken back out of the Trash";
  EXPECT_EQ(names(system), std::vector<std::string>{"Zevo API.app"});

  // Something takes the app's place meanwhile: the older copy cannot come
  // back either, and stays in the Trash, which restores it.
  after_trash = [this] { testing::write_file(system / "Zevo API.app/other", "another program's"); };
  moved = move_app_into(bundle, folders);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), failed + "（旧版本在废纸篓里，可从那里还原）");
  ASSERT_EQ(trashed.size(), 2u);
  EXPECT_EQ(version(trashed[1]), "old");
  EXPECT_EQ(trashed_from[1], system / "Zevo API.app");
}

}  // namespace
}  // namespace zevo
