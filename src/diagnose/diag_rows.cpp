#include "diagnose/diag_rows.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "claude/cli.h"
#include "claude/paths.h"
#include "claude/state.h"
#include "claude_desktop/state.h"
#include "claude_desktop/writer.h"
#include "codex/detect.h"
#include "platform/cpu.h"
#include "relay/state.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

std::string other_service(const std::optional<std::string>& host) {
  return fmt::format("已接入其他服务（{}）", host.value_or("未知"));
}

std::string unreadable(std::string_view error) { return fmt::format("无法读取：{}", error); }

std::string claude_state_phrase(const ClaudeCodeState& s) {
  std::string phrase;
  switch (s.linked) {
    case CodexProviderKind::zevo: phrase = fmt::format("已连接 Zevo（{}）", s.model.value_or("默认模型")); break;
    case CodexProviderKind::zevo_stale: phrase = "指向 Zevo，缺少密钥"; break;
    case CodexProviderKind::official: phrase = "官方登录，未配置 Zevo"; break;
    case CodexProviderKind::other: phrase = other_service(s.host); break;
  }
  if (s.locked_by) phrase += "，有强制设置";
  return phrase;
}

std::string desktop_route_phrase(const ClaudeDesktopState& s) {
  switch (s.linked) {
    case Route::zevo:
      return fmt::format("已连接 Zevo（{}{}）", s.ours ? "" : "其他工具配置，", s.model.value_or("默认模型"));
    case Route::relay: return "经本机转发";
    case Route::other: return other_service(s.host);
    case Route::official: break;
  }
  return "官方登录，未配置 Zevo";
}

std::string folder_summary(const fs::path& home) {
  std::error_code ec;
  std::size_t count = list_claude_desktop_entries(home).size();
  if (fs::exists(claude_desktop_entry_path(home, kOwnEntryId), ec)) ++count;
  auto meta = read_json_settings_file(claude_desktop_meta_path(home));
  if (!meta) return fmt::format("读取失败：{}", meta.error());
  if (!*meta) return "没有 _meta.json";
  auto id = applied_id(**meta);
  if (!id) return fmt::format("没有选用的设置，共 {} 份", count);
  if (!fs::exists(claude_desktop_entry_path(home, *id), ec)) return fmt::format("选用的设置文件不存在，共 {} 份", count);
  if (*id == kOwnEntryId) return fmt::format("读取正常，选用 Zevo（本程序写的），共 {} 份", count);
  return fmt::format("读取正常，选用其他工具的设置，共 {} 份", count);
}

}  // namespace

std::string codex_app_row() {
  CodexAppInfo info = codex_app_info();
  if (!info.installed) {
    // The command-line program is Codex too; a machine that cannot run the app says so.
    if (!find_codex_cli()) return "未检测到";
    return is_apple_silicon() ? "已安装命令行版" : "已安装命令行版（本机装不了桌面版）";
  }
  return fmt::format("已安装 {}{}", info.version.value_or(""), info.running ? "（运行中）" : "");
}

std::string codex_config_row(const Result<CodexConfigState>& state) {
  if (!state) return unreadable(state.error());
  switch (state->linked) {
    case CodexProviderKind::zevo: return fmt::format("已连接 Zevo（{}）", state->model.value_or(""));
    case CodexProviderKind::zevo_stale: return "指向 Zevo，需重新配置";
    case CodexProviderKind::official: return "官方登录，未配置 Zevo";
    case CodexProviderKind::other: break;
  }
  return other_service(state->host);
}

std::string codex_lock_row(const Result<CodexConfigState>& state) {
  return state && state->locked_by ? "有" : "无";
}

std::string claude_code_row(std::string_view service_host) {
  if (!find_claude_cli()) return "未检测到";
  auto home = claude_code_home();
  // Without a home folder there are no settings to read: nothing points elsewhere.
  auto state = home ? read_claude_state(*home, service_host) : Result<ClaudeCodeState>(ClaudeCodeState{});
  if (!state) return unreadable(state.error());
  return claude_state_phrase(*state);
}

std::string desktop_app_row(const Json& probe) {
  if (probe.value("installed", Json(false)) != Json(true)) return "未检测到";
  const Json kind = probe.value("kind", Json(nullptr));
  std::string phrase = "已安装";
  if (kind == "exe") phrase = "老式安装";
  else if (kind == "app") phrase = "应用程序";
  else if (kind == "msix") phrase = "MSIX 安装";
  const Json version = probe.value("version", Json(nullptr));
  if (version.is_string()) phrase += " " + version.get<std::string>();
  if (probe.value("running", Json(false)) == Json(true)) phrase += "（运行中）";
  return phrase;
}

std::string desktop_settings_row(App& app, const Json& probe, std::string_view service_host) {
  if (probe.value("installed", Json(false)) != Json(true)) return "—";
  auto state = claude_desktop_state(app, service_host);
  if (!state) return unreadable(state.error());
  std::string phrase = desktop_route_phrase(*state);
  if (state->managed) phrase += "，有统一设置";
  if (state->restart) phrase += "，待重新打开";
  return phrase;
}

std::string desktop_folder_row(const fs::path& home, const std::optional<std::string>& user_home) {
  std::string shown = home.string();
  if (user_home && !user_home->empty()) {
    const fs::path rest = home.lexically_normal().lexically_relative(fs::path(*user_home).lexically_normal());
    if (!rest.empty() && *rest.begin() != ".." && rest != ".") shown = "~/" + rest.string();
  }
  std::error_code ec;
  if (!fs::exists(home, ec)) return fmt::format("{}（还没有，未用过第三方模式）", shown);
  return fmt::format("{}（{}）", shown, folder_summary(home));
}

std::string relay_row(App& app, const Result<CodexConfigState>& codex_state) {
  if (!relay_running.load()) return "未运行";
  std::string phrase = codex_state && codex_state->via_local ? "运行中，Codex 正在使用" : "运行中，Codex 未使用";
  auto relay = app.state.relay_state.get();
  if (!relay) return phrase;
  auto records = relay_records(*relay->records);
  if (records.empty()) return phrase;
  const RelayRecord& newest = records.back();
  if (newest.error) return phrase + fmt::format("，最近一次出错（{} {}）", newest.status, *newest.error);
  std::string first = newest.first_ms ? fmt::format("{:.1f}", static_cast<double>(*newest.first_ms) / 1000.0) : "—";
  return phrase + fmt::format("，最近一次正常（{}，首字 {} 秒）", newest.model, first);
}

}  // namespace zevo
