#include "testing/codex_home.h"

#include <sys/stat.h>

#include <algorithm>

#include "testing/bundle.h"

namespace zevo::testing {
namespace fs = std::filesystem;

CodexHomeTest::CodexHomeTest()
    : home_(root_ / "home"), codex_home_(root_ / "home/.codex"), data_dir_(root_ / "data") {
  fs::create_directories(home_);
  env_.set("HOME", home_.string())
      .set("ZEVO_CODEX_HOME", codex_home_.string())
      .set("CLAUDE_CONFIG_DIR", std::nullopt)
      .set("ZEVO_DEV", "1")
      .set("ZEVO_DATA_DIR", data_dir_.string())
      .set("ZEVO_DEV_NO_CODEX", std::nullopt)
      .set("ZEVO_DEV_FAKE_INSTALL", std::nullopt)
      .set("ZEVO_DEV_CODEX_CLI", "none")
      .set("ZEVO_DEV_NO_LAUNCH", std::nullopt)
      .set("ZEVO_DEV_DEMO", std::nullopt)
      .set("ZEVO_PROCESS_ROOT", root_.path().string());
}

void CodexHomeTest::install_codex_app(std::string_view version) const {
  write_bundle(home_ / "Applications/Codex.app",
               {{"CFBundleIdentifier", "com.openai.codex"}, {"CFBundleShortVersionString", std::string(version)}});
}

unsigned file_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zevo::testing
