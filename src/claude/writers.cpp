/*
 * Changes Claude Code's files, either through the rules' patch engine or by rendering a whole JSON
 * value. set_claude_onboarded edits what it has just read, so other members survive.
 * write_claude_settings stores exactly the value it is given, so a caller must pass the complete
 * settings, as claude_code_official_login does.
 */
#include "claude/writers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "claude/paths.h"
#include "claude/state.h"
#include "codex/detect.h"
#include "core/atomic_write.h"
#include "core/json_doc.h"
#include "rules/lookup.h"
#include "rules/patch.h"

namespace zevo {
namespace fs = std::filesystem;

Status apply_claude_code_rules(const Rules& rules, const fs::path& home, const std::string& key,
                               const std::string& model, const ClaudeTierModels& tiers) {
  const Tool* tool = find_tool(rules.tools, "claude_code");
  if (!tool) return fail("配置规则尚未启用 Claude Code");
  const Variant* variant = pick_variant(tool->variants, std::nullopt, "mac", std::nullopt);
  if (!variant) return fail("配置规则暂不支持当前系统");
  PlaceholderValues values;
  values.key = key;
  values.model = model;
  values.model_opus = tiers[0];
  values.model_sonnet = tiers[1];
  values.model_haiku = tiers[2];
  // Having no Codex folder is not an error here; the engine is then given an empty path.
  auto written = apply_file_rules(rules.endpoints, variant->files, codex_home().value_or(fs::path()), home, values);
  if (!written) return fail(written.error());
  return {};
}

Result<bool> set_claude_onboarded(const fs::path& home) {
  const fs::path path = claude_json_path(home);
  auto read = read_json_config_file(path);
  // Stopping at a broken file keeps it from being replaced by one that holds only the flag.
  if (!read) return fail(read.error());
  Json value = read->value_or(Json::object());
  if (!value.is_object()) return false;
  // Any other value, such as false or the text "true", is overwritten with the boolean below.
  if (auto it = value.find("hasCompletedOnboarding"); it != value.end() && it->is_boolean() && it->get<bool>()) {
    return false;
  }
  value["hasCompletedOnboarding"] = true;
  std::error_code ec;
  // The folder may not exist yet; one that does leaves ec clear.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (auto w = write_atomic(path, render_json_text(value)); !w) return fail(fmt::format("写入 .claude.json 失败：{}", w.error()));
  return true;
}

Status write_claude_settings(const fs::path& home, const Json& value) {
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) return fail(fmt::format("无法创建 {}：{}", home.string(), ec.message()));
  if (auto w = write_atomic(home / "settings.json", render_json_document(value)); !w) {
    return fail(fmt::format("写入 settings.json 失败：{}", w.error()));
  }
  return {};
}

Status settings_delete_error(const std::error_code& ec) {
  // A clear code is success, so the result of a removal can be passed in without a check.
  if (!ec) return {};
  return fail(fmt::format("删除 settings.json 失败：{}", ec.message()));
}

}  // namespace zevo
