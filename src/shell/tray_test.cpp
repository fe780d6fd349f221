#include "shell/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

// The failure lands in the Chinese diagnostics as "托盘：{}": the system's
// English text may only follow a Chinese one.
TEST(Tray, NoSessionBusIsAChineseTextWithTheDetailAfterIt) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  App app(1);
  auto built = build_tray(app);
  ASSERT_FALSE(built);
  EXPECT_THAT(built.error(), ::testing::StartsWith("连不上会话总线（"));
  EXPECT_THAT(built.error(), ::testing::EndsWith("）"));
}

}  // namespace
}  // namespace zevo
