#include "codex/apply_rules.h"

#include <algorithm>

#include "codex/config.h"
#include "codex/detect.h"
#include "core/text.h"
#include "rules/lookup.h"
#include "rules/patch.h"

namespace zevo {
namespace fs = std::filesystem;

std::string unsupported_codex_text() { return "暂不支持此版本的 Codex"; }

Status apply_codex_rules(const Rules& rules, const fs::path& home, std::string_view key, const std::string& model,
                         const std::string& effort, const std::optional<std::string>& app_version,
                         const std::optional<std::string>& local) {
  if (trim(key).empty()) return fail("未获取到密钥");
  const Tool* tool = find_tool(rules.tools, "codex");
  if (!tool) return fail("配置规则中没有 Codex");
  const auto& allowed = tool->choices.effort.allowed;
  bool effort_ok = allowed.empty() ? (effort == "low" || effort == "medium" || effort == "high")
                                   : std::find(allowed.begin(), allowed.end(), effort) != allowed.end();
  if (!effort_ok) return fail("推理强度只能为低、中、高");
  auto read = read_codex_config(home / "config.toml");
  if (!read) return fail(read.error());
  const Variant* variant = pick_variant(tool->variants, app_version, "mac", model);
  if (!variant) return fail(unsupported_codex_text());
  // Without the relay a variant meant for one kind of model cannot be used; only general ones qualify.
  if (!local && variant->when.model) {
    variant = pick_variant(tool->variants, app_version, "mac", std::nullopt);
    if (!variant) return fail(unsupported_codex_text());
  }
  auto claude = claude_home();
  for (const auto& file : variant->files) {
    // Without a home folder a Claude path would be read relative to the working folder.
    if (!claude && file.path.starts_with("{claude_home}")) return fail("找不到用户主目录");
  }
  PlaceholderValues values;
  values.key = std::string(key);
  values.model = model;
  values.effort = effort;
  values.local = local;
  // The rules edit the file just read rather than read and parse it again.
  ReadDocument config{home / "config.toml", {FileKind::Toml, Json::object(), {}}};
  if (*read) config.doc.toml = std::move(**read);
  auto written = apply_file_rules(rules.endpoints, variant->files, home, claude.value_or(fs::path()), values,
                                  std::move(config));
  if (!written) return fail(written.error());
  return {};
}

}  // namespace zevo
