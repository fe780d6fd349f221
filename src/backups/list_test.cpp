#include "backups/list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

void manifest(const fs::path& dir, std::string_view text) { write_file(dir / "manifest.json", text); }

TEST(BackupList, NewestFirstOnlyFoldersWithAManifest) {
  testing::TempDir root;
  manifest(root / "first", R"({"made_at":"2026-01-01 08:00:00","reason":"一键配置前","had_settings":false})");
  manifest(root / "20260102-090000", R"({"made_at":"2026-01-02 09:00:00","reason":"恢复前"})");
  fs::create_directories(root / "20260103-090000");  // no manifest: a backup that did not finish
  manifest(root / "broken", "{");
  manifest(root / "odd", R"([1])");
  write_file(root / "stray.txt", "x");
  EXPECT_EQ(list_tool_backups(root.path()).dump(),
            R"([{"id":"20260102-090000","first":false,"at":"2026-01-02 09:00:00","reason":"恢复前"},)"
            R"({"id":"first","first":true,"at":"2026-01-01 08:00:00","reason":"一键配置前"},)"
            R"({"id":"odd","first":false,"at":null,"reason":null}])");
  EXPECT_EQ(list_tool_backups(root / "missing"), Json::array());
}

TEST(BackupList, KeepsTheThirtyNewestInTheSameOrderEverywhere) {
  testing::TempDir root;
  for (int i = 0; i < 35; ++i) {
    manifest(root / fmt::format("20260101-0000{:02}", i),
             fmt::format(R"({{"made_at":"2026-01-01 00:00:{:02}","reason":"r"}})", i));
  }
  // Same time: name order decides, whatever order the folder lists them in.
  manifest(root / "20260101-000034-3", R"({"made_at":"2026-01-01 00:00:34","reason":"r"})");
  manifest(root / "20260101-000034-2", R"({"made_at":"2026-01-01 00:00:34","reason":"r"})");
  Json list = list_tool_backups(root.path());
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list[0]["id"], "20260101-000034");
  EXPECT_EQ(list[1]["id"], "20260101-000034-2");
  EXPECT_EQ(list[2]["id"], "20260101-000034-3");
  EXPECT_EQ(list[29]["id"], "20260101-000007");
}

}  // namespace
}  // namespace zevo
