/*
 * Checks where the data directory ends up for given environment variables, how the marker switches
 * codex_zh_enabled, and which mode ensure_private_dir leaves. ScopedEnv sets the variables and
 * TempDir supplies real folders to work on.
 */
#include "app/data_dir.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(DataDir, DeveloperDirectoryOnlyInDeveloperMode) {
  App app(1);
  TempDir home;
  ScopedEnv env;
  // With XDG_DATA_HOME unset, the platform folder has to come from HOME.
  env.set("HOME", home.path().string()).set("XDG_DATA_HOME", std::nullopt);
  const fs::path platform_dir = home.path() / ".local/share/com.zevoapi.desktop";
  struct Case {
    std::optional<std::string> dev, data_dir;
    fs::path expected;
  };
  // Developer mode needs exactly "1": the trailing space in "1 " leaves it off. A blank data
  // folder is ignored, but a leading space in a path that is not blank is kept.
  const std::vector<Case> cases = {
      {std::nullopt, "/tmp/dev-data", platform_dir},
      {"1 ", "/tmp/dev-data", platform_dir},
      {"1", "/tmp/dev-data", "/tmp/dev-data"},
      {"1", "   ", platform_dir},
      {"1", " /tmp/lead", " /tmp/lead"},
  };
  for (const auto& c : cases) {
    env.set("ZEVO_DEV", c.dev).set("ZEVO_DATA_DIR", c.data_dir);
    EXPECT_EQ(data_dir(app), c.expected) << c.dev.value_or("<unset>") << " / " << c.data_dir.value_or("");
  }
  env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", "/d");
  EXPECT_EQ(claude_desktop_backups_dir(app), "/d/backups/claude_desktop");
  EXPECT_EQ(relay_parked_path(app), "/d/relay-parked");
}

TEST(DataDir, CodexZhOffMarkerMayBeFileOrFolder) {
  App app(1);
  TempDir dir;
  ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", dir.path().string());
  EXPECT_TRUE(codex_zh_enabled(app));
  // The marker's kind and content don't matter: an empty folder here and an empty file below both
  // switch it off.
  fs::create_directory(dir.path() / "codex-zh-off");
  EXPECT_FALSE(codex_zh_enabled(app));
  fs::remove(dir.path() / "codex-zh-off");
  std::ofstream(dir.path() / "codex-zh-off") << "";
  EXPECT_FALSE(codex_zh_enabled(app));
}

TEST(DataDir, PrivateDirIsCreatedAndTightened) {
  TempDir root;
  // If stat fails, the zeroed struct yields mode 0, which fails the comparison with 0700.
  auto mode = [](const fs::path& p) {
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  fs::path fresh = root.path() / "a" / "b";
  ASSERT_TRUE(ensure_private_dir(fresh));
  EXPECT_EQ(mode(fresh), 0700u);

  fs::path loose = root.path() / "loose";
  fs::create_directory(loose);
  // Set explicitly, because the mode create_directory gives depends on the umask.
  chmod(loose.c_str(), 0755);
  ASSERT_TRUE(ensure_private_dir(loose));
  EXPECT_EQ(mode(loose), 0700u);

  std::ofstream(root.path() / "file") << "x";
  EXPECT_FALSE(ensure_private_dir(root.path() / "file"));
}

}  // namespace
}  // namespace zevo
