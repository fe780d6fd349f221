#include "codex/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "testing/codex_home.h"
#include "testing/invoke.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

constexpr const char* kLinked =
    "model_provider = \"zevo\"\nmodel = \"gpt-5\"\n\n[model_providers.zevo]\nbase_url = \"https://zevoapi.com/v1\"\n"
    "experimental_bearer_token = \"sk-1\"\n";

struct CodexCommands : testing::CodexHomeTest {
  App app{2};
  CodexCommands() { register_codex_commands(app.commands); }
  Result<Json> call(std::string name, Json args = Json::object()) {
    return testing::invoke(app, std::move(name), std::move(args));
  }
  std::vector<std::string> dated_backups() {
    auto names = folder_names(backups());
    std::erase(names, "first");
    return names;
  }
};

TEST_F(CodexCommands, BootOnACleanHome) {
  // This machine cannot run the Codex app, and the page is told so.
  auto boot = call("boot");
  ASSERT_TRUE(boot) << boot.error();
  EXPECT_EQ(boot->dump(),
            R"({"version":"0.3.0","os":"mac","reduce_motion":false,)"
            R"("codex":{"installed":false,"path":null,"version":null,"running":false,"pid":null},"codex_cpu_ok":false,)"
            R"("config":{"linked":"official","provider_id":null,"host":null,"model":null,"effort":null,"config_exists":false,"locked_by":null,"via_local":false,"official_login":false},)"
            R"("has_backup":false,"dev":true,"demo":false})");
  EXPECT_FALSE(fs::exists(codex_home_)) << "boot writes nothing";

  write_file(codex("config.toml"), "model = \n");
  EXPECT_TRUE((*call("boot"))["config"].is_null());
}

TEST_F(CodexCommands, StatusReportsAppProgramAndState) {
  env_.set("ZEVO_DEV_CODEX_CLI", "/opt/fake/codex");
  write_file(codex("config.toml"), kLinked);
  auto status = call("codex_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["codex"].dump(),
            R"({"installed":false,"path":null,"version":null,"running":false,"pid":null,"cli":true})");
  EXPECT_EQ((*status)["config"]["linked"], "zevo");
  EXPECT_EQ((*status)["has_backup"], false);

  install_codex_app("26.2");
  status = call("codex_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["codex"]["installed"], true);
  EXPECT_EQ((*status)["codex"]["version"], "26.2");
  EXPECT_EQ((*status)["codex"]["cli"], false) << "with the app installed the program is not searched";

  write_file(codex("config.toml"), "[model_providers\n");
  status = call("codex_status");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("Codex 配置文件格式错误：")) << status.error();
}

TEST_F(CodexCommands, SetModelThroughTheRouter) {
  write_file(codex("config.toml"), kLinked);
  auto r = call("set_model", Json{{"model", "gpt-5.1"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE((*r)["codex_running"].is_boolean());
  EXPECT_NE(read_file(codex("config.toml")).find("model = \"gpt-5.1\"\n"), std::string::npos);
  EXPECT_EQ(call("set_model", Json{{"model", "a b"}}).error(), "型号名字不对");
}

TEST_F(CodexCommands, ChineseInterfaceReading) {
  struct Case {
    const char* config;  // nullptr: no config.toml
    bool marker;
    const char* json;
  };
  const Case cases[] = {
      {"[desktop]\nlocaleOverride = \"en-US\"\n", false, R"({"on":false,"written":"en-US","installed":false})"},
      {"[desktop]\nlocaleOverride = \"zh-CN\"\n", true, R"({"on":true,"written":"zh-CN","installed":false})"},
      {kLinked, false, R"({"on":false,"written":null,"installed":false})"},
      {"model_provider = \"openai\"\n", false, R"({"on":true,"written":null,"installed":false})"},
      {"model_provider = \"openai\"\n", true, R"({"on":false,"written":null,"installed":false})"},
      {"broken = \n", false, R"({"on":true,"written":null,"installed":false})"},
  };
  for (const auto& c : cases) {
    fs::remove_all(codex_home_);
    fs::remove(data_dir_ / "codex-zh-off");
    if (c.config) write_file(codex("config.toml"), c.config);
    if (c.marker) write_file(data_dir_ / "codex-zh-off", "");
    EXPECT_EQ(call("codex_zh")->dump(), c.json) << c.config << c.marker;
  }
}

TEST_F(CodexCommands, ChineseInterfaceSwitch) {
  // Nothing to change: no backup, only the marker moves.
  write_file(data_dir_ / "codex-zh-off", "");
  auto r = call("codex_zh_set", Json{{"on", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["changed"], false);
  EXPECT_FALSE(fs::exists(data_dir_ / "codex-zh-off"));
  EXPECT_FALSE(fs::exists(codex_home_)) << "turning it on never creates a Codex config";
  r = call("codex_zh_set", Json{{"on", false}});
  EXPECT_EQ((*r)["changed"], false);
  EXPECT_TRUE(fs::exists(data_dir_ / "codex-zh-off"));
  EXPECT_FALSE(fs::exists(backups()));

  write_file(codex("config.toml"), "model = \"m\"\n");
  r = call("codex_zh_set", Json{{"on", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["changed"], true);
  EXPECT_EQ(read_file(codex("config.toml")), "model = \"m\"\n\n[desktop]\nlocaleOverride = \"zh-CN\"\n");
  EXPECT_EQ(read_file(backups() / "first/config.toml"), "model = \"m\"\n");
  EXPECT_EQ(dated_backups().size(), 1u);

  r = call("codex_zh_set", Json{{"on", true}});
  EXPECT_EQ((*r)["changed"], false);
  EXPECT_EQ(dated_backups().size(), 1u) << "already on: no backup";
  r = call("codex_zh_set", Json{{"on", false}});
  EXPECT_EQ((*r)["changed"], true);
  EXPECT_EQ(read_file(codex("config.toml")), "model = \"m\"\n\n");
  EXPECT_EQ(dated_backups().size(), 2u);
}

TEST_F(CodexCommands, RestoreOriginal) {
  auto r = call("restore_original");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "暂无可恢复的配置");
  ASSERT_EQ(recent_errors(app).size(), 1u);
  EXPECT_TRUE(recent_errors(app)[0].ends_with(" 换回原配置：暂无可恢复的配置"));

  write_file(codex("config.toml"), "# original\nmodel = \"o3\"\n");
  write_file(codex(".env"), "A=1\n");
  ASSERT_TRUE(call("codex_zh_set", Json{{"on", true}}));  // makes "first"
  write_file(codex("config.toml"), kLinked);
  write_file(codex(".env"), "A=1\nZEVO_API_KEY=sk\n");
  write_file(codex("auth.json"), R"({"OPENAI_API_KEY":"sk"})");

  for (int round = 1; round <= 2; ++round) {
    auto before = dated_backups().size();
    r = call("restore_original");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE((*r)["codex_running"].is_boolean());
    EXPECT_EQ(dated_backups().size(), before + 1) << "round " << round;
    EXPECT_EQ(read_file(codex("config.toml")), "# original\nmodel = \"o3\"\n");
    EXPECT_EQ(read_file(codex(".env")), "A=1\n");
    EXPECT_FALSE(fs::exists(codex("auth.json")));
  }
}

}  // namespace
}  // namespace zevo
