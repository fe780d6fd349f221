/*
 * Tries the folder check, the private file writers and the name cleaning on real files in a
 * temporary folder that is made for each fixture test and removed afterwards.
 */
#include "app/dev_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>


namespace zevo {
namespace {

class DevFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zevo-devdir-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern, so root is set only after it.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(DevFolder, OnlyAPrivateFolderOfTheUserIsTrusted) {
  // The parent "a" is missing too, so both levels have to be created.
  fs::path fresh = root / "a" / "dev";
  ASSERT_TRUE(trusted_dev_dir(fresh));
  struct stat st {};
  ::stat(fresh.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::path open = root / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  EXPECT_FALSE(trusted_dev_dir(open));
  ::chmod(open.c_str(), 0755);
  EXPECT_TRUE(trusted_dev_dir(open));

  // The link points to the folder that was accepted above, so it is refused for being a link.
  fs::create_directory_symlink(fresh, root / "link");
  EXPECT_FALSE(trusted_dev_dir(root / "link"));
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(trusted_dev_dir(root / "file"));
}

TEST_F(DevFolder, PrivateFilesAre0600AndNeverFollowLinks) {
  fs::path file = root / "ui.log";
  ASSERT_TRUE(append_private_file(file, "a\n"));
  ASSERT_TRUE(append_private_file(file, "b\n"));
  ASSERT_TRUE(write_private_file(root / "id.txt", "1"));
  ASSERT_TRUE(write_private_file(root / "id.txt", "42"));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(root / "id.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Appending would have left "142".
  EXPECT_EQ(text, "42");
  fs::create_symlink(root / "target", root / "snap-done.txt");
  EXPECT_FALSE(write_private_file(root / "snap-done.txt", "x"));
  // The link's target must not come into being through the refused write.
  EXPECT_FALSE(fs::exists(root / "target"));
}

TEST(DevRequests, NamesKeepLettersDigitsDashAndUnderscore) {
  EXPECT_EQ(clean_request_name("  my shot/../x_1-2\n"), "myshotx_1-2");
  EXPECT_EQ(clean_request_name("主页 截图"), "主页截图");
  EXPECT_EQ(clean_request_name(" /../ "), "");
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(clean_request_name("a\xFF" "b"), "ab");
}

}  // namespace
}  // namespace zevo
