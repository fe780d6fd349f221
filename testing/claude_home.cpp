#include "testing/claude_home.h"

#include <nlohmann/json.hpp>

#include "core/build_settings.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace fs = std::filesystem;

ClaudeHomeTest::ClaudeHomeTest() : claude_home_(root_ / "cc"), managed_(root_ / "managed/managed-settings.json") {
  env_.set("CLAUDE_CONFIG_DIR", claude_home_.string())
      .set("ZEVO_CLAUDE_HOME", std::nullopt)
      .set("ZEVO_DEV_CLAUDE_MANAGED", managed_.string())
      .set("ZEVO_DEV_CLAUDE_BIN", "none")
      .set("ZEVO_DEV_TERMINAL", (root_ / "no-terminal").string())
      .set("ZEVO_DEV_RULES", std::nullopt);
}

Json ClaudeHomeTest::settings() const {
  if (!fs::exists(claude("settings.json"))) return nullptr;
  return Json::parse(read_file(claude("settings.json")));
}

void ClaudeHomeTest::write_settings(std::string_view text) const { write_file(claude("settings.json"), text); }

std::string service_anthropic_url() { return "https://" + std::string(kServiceDomain); }

}  // namespace zevo::testing
