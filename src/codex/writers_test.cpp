#include "codex/writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "testing/codex_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

using CodexWriters = testing::CodexHomeTest;

TEST_F(CodexWriters, SetModelChangesExactlyOneLine) {
  const std::string before =
      "# my Codex settings\n"
      "model_provider = \"zevo\"   # set by Zevo\n"
      "model = \"gpt-5\"  # the model I like\n"
      "model_reasoning_effort = 'high'\n"
      "\n"
      "[model_providers.zevo]\n"
      "name = \"Zevo\"\n"
      "base_url = \"https://zevoapi.com/v1\"\n";
  write_file(codex("config.toml"), before);
  write_file(root_ / "before.toml", before);
  fs::permissions(codex("config.toml"), fs::perms::owner_read | fs::perms::owner_write);

  auto r = set_codex_model(codex_home_, "gpt-5.1-codex");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE((*r)["codex_running"].is_boolean()) << "whether Codex runs depends on the machine";

  auto diff = run_process({"diff", (root_ / "before.toml").string(), codex("config.toml").string()});
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->out,
            "3c3\n"
            "< model = \"gpt-5\"  # the model I like\n"
            "---\n"
            "> model = \"gpt-5.1-codex\"  # the model I like\n");
  EXPECT_EQ(file_mode(codex("config.toml")), 0600u);
  EXPECT_EQ(folder_names(codex_home_), std::vector<std::string>{"config.toml"}) << "no temporary left";
}

TEST_F(CodexWriters, SetModelRefusals) {
  EXPECT_EQ(set_codex_model(codex_home_, "gpt 5").error(), "型号名字不对");
  EXPECT_FALSE(fs::exists(codex_home_)) << "nothing is read or written";
  EXPECT_EQ(set_codex_model(codex_home_, "gpt-5").error(), "还没有配置");
  write_file(codex("config.toml"), "model = [\n");
  auto r = set_codex_model(codex_home_, "gpt-5");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Codex 配置文件格式错误：")) << r.error();
  EXPECT_EQ(read_file(codex("config.toml")), "model = [\n");
}

TEST_F(CodexWriters, RemoveProviderTakesOnlyWhatTheAppAdded) {
  struct Case {
    const char* before;
    const char* after;  // nullptr: the file is gone
  };
  const Case cases[] = {
      {"model_provider = \"zevo\"\nmodel = \"gpt-5\"\nmodel_reasoning_effort = \"high\"\n\n"
       "[model_providers.zevo]\nname = \"Zevo\"\nbase_url = \"https://zevoapi.com/v1\"\n",
       nullptr},
      {"model_provider = \"openai\"\nmodel = \"o3\"\n\n[model_providers.zevo]\nbase_url = \"https://zevoapi.com/v1\"\n",
       "model_provider = \"openai\"\nmodel = \"o3\"\n\n"},
      {"# keep me\nmodel_provider = \"zevo\"\napproval_policy = \"never\"\n\n[model_providers.zevo]\nname = \"Zevo\"\n\n"
       "[model_providers.acme]\nbase_url = \"https://acme.dev\"\n",
       "# keep me\napproval_policy = \"never\"\n\n[model_providers.acme]\nbase_url = \"https://acme.dev\"\n"},
      {"model_provider = \"zevo\"\nmodel_providers = { zevo = { base_url = \"https://zevoapi.com/v1\" } }\nsandbox = \"x\"\n",
       "sandbox = \"x\"\n"},
  };
  for (const auto& c : cases) {
    write_file(codex("config.toml"), c.before);
    ASSERT_TRUE(remove_codex_provider(codex_home_)) << c.before;
    if (c.after) {
      EXPECT_EQ(read_file(codex("config.toml")), c.after) << c.before;
    } else {
      EXPECT_FALSE(fs::exists(codex("config.toml"))) << c.before;
    }
  }
  fs::remove(codex("config.toml"));
  EXPECT_TRUE(remove_codex_provider(codex_home_)) << "no file: nothing to do";
}

TEST_F(CodexWriters, LocaleSwitch) {
  // On a home that does not exist yet: folder and file are made.
  auto r = set_codex_locale(codex_home_, true, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
  EXPECT_EQ(read_file(codex("config.toml")), "[desktop]\nlocaleOverride = \"zh-CN\"\n");

  struct Case {
    const char* before;
    bool on, only_if_unset, changed;
    const char* after;  // nullptr: unchanged
  };
  const Case cases[] = {
      {"model = \"m\"\n[desktop]\nlocaleOverride = \"en-US\"\n", true, true, false, nullptr},
      {"model = \"m\"\n[desktop]\nlocaleOverride = \"en-US\"\n", true, false, true,
       "model = \"m\"\n[desktop]\nlocaleOverride = \"zh-CN\"\n"},
      {"model = \"m\"\n\n[desktop]\nlocaleOverride = \"zh-CN\"\n", false, false, true, "model = \"m\"\n\n"},
      {"[desktop]\nlocaleOverride = \"zh-CN\"\ntheme = \"dark\"\n", false, false, true, "[desktop]\ntheme = \"dark\"\n"},
      {"[desktop]\nlocaleOverride = \"en-US\"\n", false, false, false, nullptr},
      {"[desktop]\nlocaleOverride = \"zh-CN\"\n", true, false, false, nullptr},
  };
  for (const auto& c : cases) {
    write_file(codex("config.toml"), c.before);
    auto changed = set_codex_locale(codex_home_, c.on, c.only_if_unset);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(*changed, c.changed) << c.before;
    EXPECT_EQ(read_file(codex("config.toml")), c.after ? c.after : c.before) << c.before;
  }

  write_file(codex("config.toml"), "desktop = \"light\"\n");
  EXPECT_EQ(set_codex_locale(codex_home_, true, false).error(), "Codex 配置中的 desktop 格式异常，无法修改");
  fs::remove(codex("config.toml"));
  EXPECT_EQ(set_codex_locale(codex_home_, false, false), false);
  EXPECT_FALSE(fs::exists(codex("config.toml")));
}

TEST(CodexEnvLine, OnlyKeyLinesGo) {
  EXPECT_FALSE(strip_env_key_line("ZEVO_API_KEY=sk"));
  EXPECT_FALSE(strip_env_key_line("  \tZEVO_API_KEY="));
  EXPECT_TRUE(strip_env_key_line("ZEVO_API_KEY_OLD=sk"));
  EXPECT_TRUE(strip_env_key_line("# ZEVO_API_KEY=sk"));
  EXPECT_TRUE(strip_env_key_line("OPENAI_API_KEY=sk"));
}

}  // namespace
}  // namespace zevo
