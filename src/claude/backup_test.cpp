#include "claude/backup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/claude_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

struct ClaudeBackup : testing::ClaudeHomeTest {
  fs::path backup(std::string_view reason = "一键配置前") {
    auto made = new_claude_backup(claude_home_, claude_backups(), reason);
    EXPECT_TRUE(made) << made.error();
    return made.value_or(fs::path());
  }
};

TEST_F(ClaudeBackup, FirstCallMakesFirstAndADatedFolder) {
  const fs::path dated = backup();
  const auto names = folder_names(claude_backups());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "first");
  EXPECT_EQ(dated.filename(), names[0]);
  EXPECT_EQ(names[0].size(), 15u);
  for (const auto& name : names) {
    EXPECT_EQ(folder_names(claude_backups() / name), std::vector<std::string>{"manifest.json"});
    Json manifest = Json::parse(read_file(claude_backups() / name / "manifest.json"));
    EXPECT_EQ(manifest["reason"], "一键配置前");
    EXPECT_EQ(manifest["had_settings"], false);
    EXPECT_EQ(manifest["made_at"].get<std::string>().size(), 19u);
    EXPECT_EQ(file_mode(claude_backups() / name), 0700u);
  }
  EXPECT_EQ(file_mode(claude_backups()), 0700u);
}

TEST_F(ClaudeBackup, CopiesArePrivateFirstStaysAndNamesNeverCollide) {
  write_settings(R"({"model":"a"})");
  ::chmod(claude("settings.json").c_str(), 0644);
  backup();
  write_settings(R"({"model":"b"})");
  const fs::path second = backup("恢复前");
  const fs::path third = backup("恢复前");
  EXPECT_EQ(read_file(claude_backups() / "first/settings.json"), R"({"model":"a"})");
  EXPECT_EQ(read_file(second / "settings.json"), R"({"model":"b"})");
  EXPECT_EQ(file_mode(second / "settings.json"), 0600u);
  EXPECT_EQ(file_mode(second / "manifest.json"), 0600u);
  EXPECT_NE(second, third);
  EXPECT_EQ(folder_names(claude_backups()).size(), 4u);
  const std::string manifest = read_file(third / "manifest.json");
  EXPECT_EQ(manifest.back(), '}') << "no final newline";
  EXPECT_EQ(Json::parse(manifest)["had_settings"], true);
}

TEST_F(ClaudeBackup, RestorePutsBackModelAndServiceEnvironment) {
  struct Case {
    const char* name;
    const char* saved;  // null: a backup made without settings.json
    const char* current;
    const char* expected;  // null: settings.json is removed
  };
  const std::vector<Case> cases = {
      {"only our keys", nullptr,
       R"({"env":{"ANTHROPIC_BASE_URL":"u","ANTHROPIC_AUTH_TOKEN":"t"},"model":"m"})", nullptr},
      {"other settings stay", nullptr,
       R"({"theme":"dark","env":{"ANTHROPIC_BASE_URL":"u","ANTHROPIC_AUTH_TOKEN":"t"},"model":"m"})",
       R"({"theme":"dark"})"},
      {"saved environment back", R"({"env":{"ANTHROPIC_BASE_URL":"X","OTHER":"o"}})",
       R"({"env":{"ANTHROPIC_BASE_URL":"Y","ANTHROPIC_AUTH_TOKEN":"t","MY_VAR":"v"}})",
       R"({"env":{"MY_VAR":"v","ANTHROPIC_BASE_URL":"X"}})"},
      {"saved model back", R"({"model":{"odd":1}})", R"({"model":"m","x":1})", R"({"model":{"odd":1},"x":1})"},
      {"env that is no object stays", R"({})", R"({"env":"text","model":"m"})", R"({"env":"text"})"},
      {"no current file", R"({"model":"s"})", nullptr, R"({"model":"s"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(claude_home_);
    const fs::path dir = root_ / "b" / c.name;
    fs::create_directories(dir);
    if (c.saved) write_file(dir / "settings.json", c.saved);
    write_file(dir / "manifest.json",
               Json{{"made_at", "2026-01-01 00:00:00"}, {"reason", "r"}, {"had_settings", c.saved != nullptr}}.dump());
    if (c.current) write_settings(c.current);
    auto restored = restore_claude_backup(claude_home_, dir);
    ASSERT_TRUE(restored) << restored.error();
    if (c.expected) {
      EXPECT_EQ(settings().dump(), Json::parse(c.expected).dump());
    } else {
      EXPECT_FALSE(fs::exists(claude("settings.json")));
    }
  }
}

TEST_F(ClaudeBackup, RestoreRefusesWhatIsNoBackup) {
  write_settings(R"({"model":"m"})");
  const fs::path dir = root_ / "b";
  fs::create_directories(dir);
  EXPECT_EQ(restore_claude_backup(claude_home_, dir).error(), "找不到该备份");
  write_file(dir / "manifest.json", R"({"made_at":"x","had_settings":false})");
  auto missing = restore_claude_backup(claude_home_, dir);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("无法读取备份清单：")) << missing.error();
  EXPECT_NE(missing.error().find("reason"), std::string::npos);

  write_file(dir / "manifest.json", R"({"extra":1,"had_settings":false,"reason":"r","made_at":"x"})");
  write_settings("[]");
  EXPECT_EQ(restore_claude_backup(claude_home_, dir).error(), "settings.json 格式错误");
}

}  // namespace
}  // namespace zevo
