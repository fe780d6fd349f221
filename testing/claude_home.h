// ClaudeHomeTest: a CodexHomeTest with Claude Code's folder (CLAUDE_CONFIG_DIR)
// and its managed settings file in the temporary root, no Claude Code
// program, no terminal and launching allowed (tests opt in to stubs).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/json.h"
#include "testing/codex_home.h"

namespace zevo::testing {

class ClaudeHomeTest : public CodexHomeTest {
 protected:
  ClaudeHomeTest();

  std::filesystem::path claude(std::string_view name) const { return claude_home_ / name; }
  std::filesystem::path claude_backups() const { return data_dir_ / "backups/claude"; }
  // settings.json as JSON (null when absent).
  Json settings() const;
  void write_settings(std::string_view text) const;

  std::filesystem::path claude_home_;
  std::filesystem::path managed_;
};

// The service's Anthropic address as the built-in rules give it.
std::string service_anthropic_url();

}  // namespace zevo::testing
