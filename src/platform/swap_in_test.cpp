#include "platform/swap_in.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(SwapIn, TheTargetIsNeverWithoutACopy) {
  testing::TempDir dir;
  const fs::path staged = dir / ".App.staged";
  const fs::path target = dir / "App";

  write_file(staged / "version", "1");
  ASSERT_TRUE(swap_in(staged, target)) << "no earlier copy: a plain rename";
  EXPECT_EQ(read_file(target / "version"), "1");
  EXPECT_FALSE(fs::exists(staged));

  write_file(staged / "version", "2");
  ASSERT_TRUE(swap_in(staged, target));
  EXPECT_EQ(read_file(target / "version"), "2");
  EXPECT_EQ(read_file(staged / "version"), "1") << "the earlier copy is handed back";

  fs::remove_all(staged);
  const Status failed = swap_in(staged, target);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(read_file(target / "version"), "2") << "a failed swap leaves the installed copy";
}

}  // namespace
}  // namespace zevo
