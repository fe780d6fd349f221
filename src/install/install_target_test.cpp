/*
 * Tries the choice of an install target, and the install itself, on real folders in a temporary
 * directory, with a system folder offered before a home folder. The choice tests add, remove and
 * link bundles step by step, so an expectation depends on the state left by the lines above it.
 * The install tests go further and read files back, to show which copy ended up in place and that
 * no temporary folder stays behind.
 */
#include "install/install_target.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "testing/bundle.h"
#include "testing/codex_home.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

constexpr std::string_view kCodex = "com.openai.codex";

class InstallTarget : public ::testing::Test {
 protected:
  InstallTarget() {
    fs::create_directories(sys_);
    fs::create_directories(home_);
  }
  // An id other than the default makes a bundle that takes up a name without counting as an
  // earlier copy.
  void app(const fs::path& path, std::string_view id = kCodex) {
    testing::write_bundle(path, {{"CFBundleIdentifier", std::string(id)}});
  }
  // The writable check is passed in, so a test can refuse a folder without changing its
  // permissions.
  std::expected<fs::path, InstallError> choose(const std::string& name, const FolderCheck& writable) {
    return choose_install_target({sys_, home_}, name, kCodex, writable);
  }
  static bool all(const fs::path&) { return true; }

  // Stays above sys_ and home_: members are initialised in the order of declaration, and both
  // paths are built from it.
  testing::TempDir dir_;
  fs::path sys_ = dir_ / "Applications";
  fs::path home_ = dir_ / "home/Applications";
};

TEST_F(InstallTarget, AnEarlierCopyInAnyWritableFolderIsReplacedBeforeANewNameIsTaken) {
  app(home_ / "Codex.app");
  // The system folder comes first and has the name free, yet the copy in the home folder wins:
  // both folders are searched for a copy before a free name is considered.
  EXPECT_EQ(choose("Codex.app", all), home_ / "Codex.app");
  // Not in a folder that cannot be written: the new copy goes beside it in the home folder.
  app(sys_ / "Codex.app");
  auto not_sys = [&](const fs::path& d) { return d != sys_; };
  fs::remove_all(home_ / "Codex.app");
  EXPECT_EQ(choose("Codex.app", not_sys), home_ / "Codex.app");
  EXPECT_EQ(choose("Codex.app", all), sys_ / "Codex.app");
}

TEST_F(InstallTarget, AmongCopiesTheImageNameThenCodexThenPathOrder) {
  app(sys_ / "Codex 2.app");
  app(sys_ / "Beta.app");
  app(sys_ / "Alpha.app", "com.other.app");
  // Neither copy is named ChatGPT.app or Codex.app, so path order decides, and Beta.app sorts
  // before "Codex 2.app". Alpha.app would sort first but has another identifier.
  EXPECT_EQ(choose("ChatGPT.app", all), sys_ / "Beta.app");
  app(sys_ / "Codex.app");
  EXPECT_EQ(choose("ChatGPT.app", all), sys_ / "Codex.app");
  EXPECT_EQ(choose("Codex 2.app", all), sys_ / "Codex 2.app");
  app(sys_ / "ChatGPT.app");
  EXPECT_EQ(choose("ChatGPT.app", all), sys_ / "ChatGPT.app");
}

TEST_F(InstallTarget, FreeNamesSkipOtherProgramsAndLinks) {
  app(sys_ / "ChatGPT.app", "com.other.chat");
  EXPECT_EQ(choose("ChatGPT.app", all), sys_ / "Codex.app");
  // The link points at nothing, so a test that follows links would find the name free. It has to
  // count as taken, which moves the choice on to "Codex 2.app".
  fs::create_symlink(dir_ / "nowhere", sys_ / "Codex.app");
  EXPECT_EQ(choose("ChatGPT.app", all), sys_ / "Codex 2.app");

  for (int n = 2; n <= 9; ++n) app(sys_ / ("Codex " + std::to_string(n) + ".app"), "com.other.app");
  // The home folder is still empty and writable, but the choice fails: free names are looked for
  // in the first writable folder only.
  auto full = choose("ChatGPT.app", all);
  ASSERT_FALSE(full);
  EXPECT_EQ(install_error_text(full.error()), "「应用程序」里同名的程序太多了");

  auto none = choose("Codex.app", [](const fs::path&) { return false; });
  ASSERT_FALSE(none);
  EXPECT_EQ(install_error_text(none.error()), "「应用程序」文件夹写不进去");
}

TEST_F(InstallTarget, CopyReplacesTheEarlierAppOnlyAfterItSucceeded) {
  const fs::path image = dir_ / "image";
  app(image / "Codex.app");
  testing::write_file(image / "Codex.app/Contents/MacOS/Codex", "new");
  ::chmod((image / "Codex.app/Contents/MacOS/Codex").c_str(), 0755);
  app(home_ / "Codex.app");
  testing::write_file(home_ / "Codex.app/Contents/MacOS/Codex", "old");
  // Exists only in the old app, so it would survive if the new copy were merged into the old
  // folder instead of replacing it.
  testing::write_file(home_ / "Codex.app/Contents/old-only", "");
  // A leftover under the temporary name must neither stop the install nor remain after it.
  testing::write_file(home_ / "Codex.zevo-installing/stale", "");

  // The first folder does not exist, so the install has to pass on to the home folder.
  auto installed = install_codex_app(image / "Codex.app", {dir_ / "missing", home_}, "Codex.app", kCodex);
  ASSERT_TRUE(installed) << install_error_text(installed.error());
  EXPECT_EQ(*installed, home_ / "Codex.app");
  EXPECT_EQ(testing::read_file(home_ / "Codex.app/Contents/MacOS/Codex"), "new");
  EXPECT_FALSE(fs::exists(home_ / "Codex.app/Contents/old-only"));
  EXPECT_FALSE(fs::exists(home_ / "Codex.zevo-installing"));

  // A copy that fails keeps the installed app and leaves no temporary copy.
  ASSERT_EQ(::mkfifo((image / "Codex.app/Contents/pipe").c_str(), 0600), 0);
  // The named pipe now inside the image is what makes this copy fail; the app installed above must
  // come through unchanged.
  auto failed = install_codex_app(image / "Codex.app", {home_}, "Codex.app", kCodex);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (InstallError{InstallError::Kind::CopyFailed, "拷不进「应用程序」"}));
  EXPECT_EQ(testing::read_file(home_ / "Codex.app/Contents/MacOS/Codex"), "new");
  EXPECT_FALSE(fs::exists(home_ / "Codex.zevo-installing"));
}

TEST_F(InstallTarget, InstallationsAtTheSameTimeTakeTurns) {
  // Two images with many files each: sharing the temporary name would mix them.
  for (const char* image : {"a", "b"}) {
    app(dir_ / image / "Codex.app");
    for (int i = 0; i < 300; ++i) {
      testing::write_file(dir_ / image / "Codex.app/Contents/Resources" / std::to_string(i), image);
    }
  }
  app(home_ / "Codex.app");
  // Each thread writes its own element, and both are read only after the joins, so no lock is
  // needed.
  std::vector<std::expected<fs::path, InstallError>> results(2, fs::path());
  std::thread first([&] { results[0] = install_codex_app(dir_ / "a/Codex.app", {home_}, "Codex.app", kCodex); });
  std::thread second([&] { results[1] = install_codex_app(dir_ / "b/Codex.app", {home_}, "Codex.app", kCodex); });
  first.join();
  second.join();
  for (const auto& result : results) EXPECT_EQ(result, home_ / "Codex.app");
  // Either thread may finish last. File 0 tells which image won, and the other files must hold the
  // same letter; a mixture would mean that the two copies overlapped.
  const std::string winner = testing::read_file(home_ / "Codex.app/Contents/Resources/0");
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(testing::read_file(home_ / "Codex.app/Contents/Resources" / std::to_string(i)), winner) << i;
  }
  EXPECT_EQ(testing::folder_names(home_), std::vector<std::string>{"Codex.app"}) << "nothing temporary stays";
}

}  // namespace
}  // namespace zevo
