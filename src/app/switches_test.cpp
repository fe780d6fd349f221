#include "app/switches.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(Switches, DevModeNeedsExactlyOne) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true}, {std::nullopt, false}, {"1 ", false}, {" 1", false}, {"01", false}, {"true", false}, {"", false},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env;
    env.set("ZEVO_DEV", value);
    EXPECT_EQ(dev_mode(), expected) << value.value_or("<unset>");
  }
}

TEST(Switches, DevEnvNeedsDevModeAndANonBlankValueKeptUntrimmed) {
  ScopedEnv env;
  env.set("ZEVO_DEV", std::nullopt).set("ZEVO_DEV_DIR", "/tmp/x");
  EXPECT_EQ(dev_env("ZEVO_DEV_DIR"), std::nullopt);
  env.set("ZEVO_DEV", "1");
  EXPECT_EQ(dev_env("ZEVO_DEV_DIR"), "/tmp/x");
  env.set("ZEVO_DEV_DIR", " \t\u3000");
  EXPECT_EQ(dev_env("ZEVO_DEV_DIR"), std::nullopt);
  env.set("ZEVO_DEV_DIR", " /tmp/x ");
  EXPECT_EQ(dev_env("ZEVO_DEV_DIR"), " /tmp/x ");
  env.set("ZEVO_DEV_DIR", "\xff");
  EXPECT_EQ(dev_env("ZEVO_DEV_DIR"), std::nullopt);
}

TEST(Switches, DemoModeTurnsOnTheTokenFile) {
  ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_DEV_DEMO", "0").set("ZEVO_DEV_TOKEN_FILE", std::nullopt);
  EXPECT_TRUE(demo_mode());  // any non-blank value counts
  EXPECT_TRUE(dev_token_file());
  env.set("ZEVO_DEV", "0");
  EXPECT_FALSE(demo_mode());
  EXPECT_FALSE(dev_token_file());
}

TEST(Switches, DemoQuotaFromTheDeveloperDataDirectory) {
  TempDir dir;
  ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", dir.path().string());
  EXPECT_EQ(demo_quota(), 7100000) << "no file";
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"  123 \n", 123},
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 7100000},
      {"99999999999999999999", 7100000},
      {"+", 7100000},
      {"", 7100000},
      {"12a", 7100000},
      {"+-5", 7100000},
      {"1 2", 7100000},
      {"0x10", 7100000},
      {"\xff" "12", 7100000},
  };
  for (const auto& [text, expected] : cases) {
    std::ofstream(dir.path() / "demo-quota.txt", std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(demo_quota(), expected) << text;
  }
  std::ofstream(dir.path() / "demo-quota.txt", std::ios::trunc) << "42";
  env.set("ZEVO_DEV", std::nullopt);
  EXPECT_EQ(demo_quota(), 7100000) << "the file is read only in developer mode";
}

TEST(Switches, GroupNames) {
  std::string han64;
  for (int i = 0; i < 64; ++i) han64 += "组";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"default", true}, {han64, true}, {han64 + "组", false}, {"", false}, {"a\tb", false},
      {"a\nb", false},   {"a\x7f", false}, {"a\u0085", false}, {"vip 组", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_valid_group_name(name), expected) << name;
}

TEST(Switches, ModelNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"claude-sonnet-4.5:thinking", true}, {"GPT_5", true}, {std::string(80, 'a'), true},
      {std::string(81, 'a'), false},        {"", false},     {"gpt 5", false},
      {"模型", false},                       {"a/b", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_valid_model_name(name), expected) << name;
}

}  // namespace
}  // namespace zevo
