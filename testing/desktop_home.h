// DesktopHomeTest: a temporary Claude desktop home and data directory in
// developer mode with the desktop switch on, for the desktop app's tests.
#pragma once

#include <filesystem>
#include <string_view>

#include "testing/codex_home.h"
#include "testing/temp_dir.h"

namespace zevo::testing {

class DesktopHomeTest : public CodexHomeTest {
 protected:
  DesktopHomeTest() : desktop_home_(root_ / "desktop") {
    env_.set("ZEVO_CLAUDE_DESKTOP_HOME", desktop_home_.string())
        .set("ZEVO_DEV_CLAUDE_DESKTOP", "1")
        .set("ZEVO_DEV_NO_LAUNCH", "1");
  }
  std::filesystem::path lib(std::string_view name) const { return desktop_home_ / "configLibrary" / name; }
  std::filesystem::path desktop_home_;
};

}  // namespace zevo::testing
