#include "claude_desktop/backup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "claude_desktop/state.h"
#include "claude_desktop/writer.h"
#include "testing/desktop_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

const std::string kOwnFile = std::string(kOwnEntryId) + ".json";
constexpr const char* kA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kB = "bbbbbbbb-0000-4000-8000-000000000002";

struct DesktopBackup : testing::DesktopHomeTest {
  fs::path backups() const { return data_dir_ / "backups/claude_desktop"; }
  fs::path backup(std::string_view reason = "一键配置前") {
    auto made = new_claude_desktop_backup(desktop_home_, backups(), reason);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : fs::path();
  }
  void user_library() {
    write_file(lib("_meta.json"), fmt::format(R"({{"appliedId":"{0}","entries":[{{"id":"{0}","name":"Work"}}]}})", kA));
    write_file(lib(std::string(kA) + ".json"), R"({"inferenceProvider":"bedrock"})");
  }
  Status point_at_service() {
    return write_claude_desktop_entry(desktop_home_, "https://zevoapi.com", "sk-1", {"claude-a"});
  }
};

TEST_F(DesktopBackup, FirstAndDatedFoldersWithCounters) {
  user_library();
  const fs::path one = backup();
  const fs::path two = backup(), three = backup();
  auto names = folder_names(backups());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.back(), "first");
  EXPECT_EQ(one.parent_path(), backups());
  // Same second or not, the names differ; within one second the counters follow.
  EXPECT_NE(one, two);
  EXPECT_NE(two, three);
  if (two.filename().string().starts_with(one.filename().string())) {
    EXPECT_EQ(two.filename().string(), one.filename().string() + "-2");
  }
  EXPECT_EQ(read_file(one / "_meta.json"), read_file(backups() / "first/_meta.json"));
  EXPECT_EQ(read_file(one / "others" / (std::string(kA) + ".json")), R"({"inferenceProvider":"bedrock"})");
  EXPECT_FALSE(fs::exists(one / "entry.json"));
  EXPECT_EQ(file_mode(one), 0700u);
  EXPECT_EQ(file_mode(one / "_meta.json"), 0600u);
  auto manifest = read_file(one / "manifest.json");
  EXPECT_FALSE(manifest.ends_with("\n"));
  auto m = Json::parse(manifest);
  EXPECT_EQ(m.size(), 5u);
  EXPECT_EQ(m.begin().key(), "made_at");
  EXPECT_EQ(m["reason"], "一键配置前");
  EXPECT_EQ(m["had_meta"], true);
  EXPECT_EQ(m["had_entry"], false);
  EXPECT_EQ(m["root"], desktop_home_.string());
}

TEST_F(DesktopBackup, NeverConfiguredRestoreRemovesEverythingOfOurs) {
  fs::create_directories(lib(""));
  const fs::path first = backup();
  EXPECT_EQ(folder_names(first), std::vector<std::string>{"manifest.json"});
  ASSERT_TRUE(point_at_service());
  ASSERT_TRUE(restore_claude_desktop(desktop_home_, backups() / "first"));
  EXPECT_TRUE(folder_names(lib("")).empty());
}

TEST_F(DesktopBackup, RestoreMergesWithWhatTheUserDidSince) {
  user_library();
  write_file(lib(std::string(kB) + ".json"), "{\"v\":1}");
  backup();
  ASSERT_TRUE(point_at_service());
  // Since the backup: a new entry C, B deleted, A changed.
  const std::string c = "cccccccc-0000-4000-8000-000000000003";
  Json meta = Json::parse(read_file(lib("_meta.json")));
  meta["entries"].push_back({{"id", c}, {"name", "New"}});
  write_file(lib("_meta.json"), meta.dump());
  write_file(lib(c + ".json"), "{}");
  fs::remove(lib(std::string(kB) + ".json"));
  write_file(lib(std::string(kA) + ".json"), "{\"changed\":true}");

  ASSERT_TRUE(restore_claude_desktop(desktop_home_, backups() / "first"));
  auto restored = Json::parse(read_file(lib("_meta.json")));
  EXPECT_EQ(restored["appliedId"], kA);
  EXPECT_EQ(restored["entries"].dump(),
            fmt::format(R"([{{"id":"{}","name":"Work"}},{{"id":"{}","name":"New"}}])", kA, c));
  EXPECT_FALSE(fs::exists(lib(kOwnFile)));
  EXPECT_TRUE(fs::exists(lib(c + ".json")));
  EXPECT_EQ(read_file(lib(std::string(kB) + ".json")), "{\"v\":1}");
  EXPECT_EQ(read_file(lib(std::string(kA) + ".json")), "{\"changed\":true}") << "existing entries are never overwritten";
}

TEST_F(DesktopBackup, RestoreBringsOurEntryBack) {
  ASSERT_TRUE(point_at_service());
  const std::string entry = read_file(lib(kOwnFile)), meta = read_file(lib("_meta.json"));
  backup();
  ASSERT_TRUE(delete_claude_desktop_entry(desktop_home_));
  fs::remove(lib("_meta.json"));
  ASSERT_TRUE(restore_claude_desktop(desktop_home_, backups() / "first"));
  EXPECT_EQ(read_file(lib(kOwnFile)), entry);
  EXPECT_EQ(read_file(lib("_meta.json")), meta);
}

TEST_F(DesktopBackup, RestoreRefusals) {
  EXPECT_EQ(restore_claude_desktop(desktop_home_, backups() / "nope").error(), "找不到该备份");
  user_library();
  const fs::path made = backup();
  const std::string manifest = read_file(made / "manifest.json");
  Json m = Json::parse(manifest);
  m.erase("had_entry");
  write_file(made / "manifest.json", m.dump());
  auto e = restore_claude_desktop(desktop_home_, made);
  EXPECT_TRUE(e.error().starts_with("无法读取备份清单：") && e.error().find("had_entry") != std::string::npos) << e.error();
  write_file(made / "manifest.json", manifest.substr(0, manifest.size() - 1) + ",\"reason\":\"x\"}");
  EXPECT_TRUE(restore_claude_desktop(desktop_home_, made).error().starts_with("无法读取备份清单："));

  write_file(made / "manifest.json", manifest);
  write_file(lib("_meta.json"), "[]");
  ASSERT_TRUE(point_at_service().error() == "_meta.json 格式错误");
  EXPECT_EQ(restore_claude_desktop(desktop_home_, made).error(), "_meta.json 格式错误");
  EXPECT_EQ(read_file(lib("_meta.json")), "[]");
}

}  // namespace
}  // namespace zevo
