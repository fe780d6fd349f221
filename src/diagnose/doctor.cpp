#include "diagnose/doctor.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "app/switches.h"
#include "claude/cli.h"
#include "codex/detect.h"
#include "diagnose/doctor_items.h"
#include "net/account.h"
#include "net/demo_account.h"
#include "net/http_client.h"
#include "net/service_status.h"
#include "platform/cpu.h"
#include "rules/load.h"
#include "rules/lookup.h"

namespace zevo {
namespace {

Json rows(std::initializer_list<std::pair<std::string_view, DoctorLine>> lines) {
  Json out = Json::array();
  for (const auto& [id, line] : lines) out.push_back(doctor_row(id, line));
  return Json{{"rows", std::move(out)}};
}

}  // namespace

Json doctor_site(const Rules& rules) {
  std::optional<std::uint64_t> ms =
      demo_mode() ? std::optional<std::uint64_t>(180) : probe_line_latency(probe_http_client(), service_origin(rules));
  return rows({{"site", doctor_site_text(ms)}});
}

Json doctor_apps() {
  DoctorLine codex;
  const CodexAppInfo app = codex_app_info();
  if (app.installed) {
    codex = doctor_install_text(true, true, app.version, app.running);
  } else if (probe_or(false, [] { return find_codex_cli(); })) {
    codex = doctor_problem_line(DoctorLevel::ok, "已安装命令行版");
  } else if (!is_apple_silicon()) {
    // Nothing can be installed here: only the command-line program makes Codex usable.
    codex = doctor_problem_line(DoctorLevel::idle, "未安装。本机装不了 Codex 桌面版，装好 Codex 命令行版后即可一键配置");
  } else {
    codex = doctor_install_text(true, false, std::nullopt, false);
  }
  const ClaudeCliInfo cc = probe_or(ClaudeCliInfo{}, [] { return claude_cli_version(); });
  return rows({{"codex", codex}, {"cc", doctor_install_text(false, cc.installed, cc.version, false)}});
}

Json doctor_account(App& app, bool online) {
  const DoctorLine skipped = doctor_problem_line(DoctorLevel::skip, std::string(kDoctorSkipped));
  if (!online) return rows({{"login", skipped}, {"balance", skipped}});
  if (demo_mode()) {
    return rows({{"login", doctor_login_text(true, std::string(kDemoUserName))},
                 {"balance", doctor_balance_text(demo_quota())}});
  }
  if (dev_env("ZEVO_DEV_TOKEN_FILE")) {
    return rows({{"login", doctor_problem_line(DoctorLevel::ok, "开发用的测试令牌（没登录账号）")}, {"balance", skipped}});
  }
  // account_balance feeds the tray's balance line with the answer.
  auto answer = account_balance(app);
  if (!answer) return rows({{"login", skipped}, {"balance", skipped}});
  const Json reply = answer->is_object() ? *answer : Json::object();
  std::optional<bool> logged_in;
  if (auto it = reply.find("logged_in"); it != reply.end() && it->is_boolean()) logged_in = it->get<bool>();
  const DoctorLine login = doctor_login_text(logged_in, app.state.session_user.get());
  if (logged_in != true) {
    return rows({{"login", login}, {"balance", doctor_problem_line(DoctorLevel::skip, "登录后可查看")}});
  }
  std::optional<std::int64_t> quota;
  if (auto it = reply.find("quota"); it != reply.end() && it->is_number_integer()) {
    quota = it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX ? INT64_MAX : it->get<std::int64_t>();
  }
  return rows({{"login", login}, {"balance", doctor_balance_text(quota)}});
}

Result<Json> doctor_report(App& app, std::string_view item, bool online) {
  if (item != "site" && item != "apps" && item != "keys" && item != "config" && item != "account") {
    return fail(std::string(kUnknownDoctorItem));
  }
  const auto loaded = rules_in_force(app);
  const Rules& rules = loaded->rules;
  if (item == "site") return doctor_site(rules);
  if (item == "apps") return doctor_apps();
  if (item == "keys") return doctor_keys(rules, online);
  if (item == "config") return doctor_config(rules);
  return doctor_account(app, online);
}

void register_doctor_commands(CommandTable& table) {
  table.add({"doctor_check",
             CommandKind::Task,
             {{"item", ArgType::Text}, {"online", ArgType::Boolean}},
             [](App& app, const Args& args, const CallContext&) {
               return doctor_report(app, args.text("item"), args.boolean("online"));
             }});
}

}  // namespace zevo
