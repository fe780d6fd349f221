#include "platform/swap_in.h"

#include <gtest/gtest.h>

#include "testing/codex_home.h"
#include "testing/temp_dir.h"

namespace zevo {

void PrintTo(Exchange exchange, std::ostream* out) {
  *out << (exchange == Exchange::Never ? "two renames" : "exchange");
}

namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Each way: the exchange in one step, and the two renames of a file system
// without it (NFS, CIFS, exFAT, many FUSE mounts).
struct SwapIn : ::testing::TestWithParam<Exchange> {
  testing::TempDir dir;
  const fs::path staged = dir / ".App.staged";
  const fs::path target = dir / "App";
  const fs::path aside = dir / ".App.staged.old";
};

INSTANTIATE_TEST_SUITE_P(Ways, SwapIn, ::testing::Values(Exchange::WhereSupported, Exchange::Never),
                         [](const auto& info) { return info.param == Exchange::Never ? "TwoRenames" : "Exchange"; });

TEST_P(SwapIn, TheTargetIsNeverWithoutACopy) {
  write_file(staged / "version", "1");
  ASSERT_TRUE(swap_in(staged, target, GetParam())) << "no earlier copy: a plain rename";
  EXPECT_EQ(read_file(target / "version"), "1");
  EXPECT_FALSE(fs::exists(staged));

  write_file(staged / "version", "2");
  ASSERT_TRUE(swap_in(staged, target, GetParam()));
  EXPECT_EQ(read_file(target / "version"), "2");
  EXPECT_EQ(read_file(staged / "version"), "1") << "the earlier copy is handed back";

  // The rename into place really fails: the staged copy is gone.
  fs::remove_all(staged);
  const Status failed = swap_in(staged, target, GetParam());
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(read_file(target / "version"), "2") << "a failed swap leaves the installed copy";
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"App"});
}

// A swap by two renames whose put-back failed too left the target missing
// and its copy aside; a later swap brings it back first (and hands it back as
// the old copy). An aside beside a target is an older copy, and would make
// every later swap by two renames fail with "Directory not empty".
TEST_P(SwapIn, WhatAnInterruptedSwapLeftAsideIsPutBackOrCleared) {
  write_file(aside / "version", "1");
  write_file(staged / "version", "2");
  ASSERT_TRUE(swap_in(staged, target, GetParam()));
  EXPECT_EQ(read_file(target / "version"), "2");
  EXPECT_EQ(read_file(staged / "version"), "1") << "the copy that was aside, handed back";
  EXPECT_FALSE(fs::exists(aside));

  fs::remove_all(staged);
  write_file(aside / "version", "0");
  write_file(staged / "version", "3");
  const Status swapped = swap_in(staged, target, GetParam());
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_EQ(read_file(target / "version"), "3");
  EXPECT_EQ(read_file(staged / "version"), "2");
  EXPECT_FALSE(fs::exists(aside));

  // Even a failed swap puts the target back.
  fs::remove_all(staged);
  fs::rename(target, aside);
  ASSERT_FALSE(swap_in(staged, target, GetParam()));
  EXPECT_EQ(read_file(target / "version"), "3");
}

}  // namespace
}  // namespace zevo
