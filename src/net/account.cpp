/*
 * Turns each account request into a bridge_call with its own time limit, then updates the app from
 * the answer before passing it on. Overview, balance, account_call, session_check and logout have
 * a demo branch that keeps them off the bridge; key_copy and fetch_tool_key have none. Errors from
 * the bridge travel on with their text unchanged. session_check fills app.state.session_user and
 * logout empties it.
 */
#include "net/account.h"

#include <array>
#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/host.h"
#include "app/log.h"
#include "app/switches.h"
#include "app/tray_balance.h"
#include "core/file_read.h"
#include "core/text.h"
#include "net/bridge.h"
#include "net/demo_account.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

// Names match exactly, case included. key_reveal and ensure_key stay out because their answers
// hold a whole key, which account_call would return to its caller. The size must equal the list:
// spare entries would be empty strings, and an empty op would match them.
constexpr std::array<std::string_view, 13> kAllowedCalls = {
    "topup_info", "topup_amount", "topup_check", "topup_list", "redeem",      "keys_list", "key_create",
    "key_update", "key_status",   "key_delete",  "user_groups", "models",     "logs"};

Result<Json> overview_or_balance(App& app, std::string_view op, std::chrono::milliseconds timeout) {
  auto answer = bridge_call(app, op, Json::object(), timeout);
  // A failed call leaves the tray text as it was.
  if (answer) set_tray_balance(app, *answer);
  return answer;
}

}  // namespace

Result<Json> account_overview(App& app) {
  if (demo_mode()) return demo_overview(demo_quota(), static_cast<std::int64_t>(std::time(nullptr)));
  return overview_or_balance(app, "overview", 25s);
}

Result<Json> account_balance(App& app) {
  if (demo_mode()) return demo_balance(demo_quota());
  return overview_or_balance(app, "balance", 15s);
}

Result<Json> account_call(App& app, const std::string& op, const Json& args) {
  if (std::find(kAllowedCalls.begin(), kAllowedCalls.end(), op) == kAllowedCalls.end()) return fail("unknown_op");
  if (demo_mode()) return fail("say:演示模式不支持此功能");
  auto answer = bridge_call(app, op, args, 30s);
  // Both kinds of error still reach the caller; only the log entry is skipped.
  if (!answer && answer.error() != "logged_out" && !answer.error().starts_with("say:")) {
    log_error(app, fmt::format("{}：{}", op, answer.error()));
  }
  return answer;
}

Result<Json> session_check(App& app) {
  if (demo_mode()) {
    app.state.session_user.set(std::string(kDemoUserName));
    return demo_session();
  }
  auto answer = bridge_call(app, "session", Json::object(), 20s);
  // A failed call tells nothing about the login, so the stored name stays.
  if (!answer) return answer;
  // Stays empty unless the answer holds user.name as text; setting it below then clears the old
  // name.
  std::optional<std::string> name;
  if (answer->is_object()) {
    auto user = answer->find("user");
    if (user != answer->end() && user->is_object()) {
      auto n = user->find("name");
      if (n != user->end() && n->is_string()) name = n->get<std::string>();
    }
  }
  app.state.session_user.set(std::move(name));
  return answer;
}

void logout(App& app) {
  // Has to run before the views are blanked, because the request is made by the bridge page. Its
  // result is dropped so that the local sign-out goes on without the site.
  if (!demo_mode()) (void)bridge_call(app, "logout", Json::object(), 10s);
  app.state.session_user.set(std::nullopt);
  Host* host = app.host();
  if (!host) return;
  // The site's pages write state as they go (on pagehide too), so the site's
  // data goes only once none of them is left, and before the bridge page
  // loads again: its next ready page is signed out.
  bool bridge = host->has_view(kBridgeView);
  auto logged = [&app](const Status& done) {
    if (!done) log_error(app, fmt::format("退出登录：{}", done.error()));
  };
  if (host->has_view("site")) {
    host->hide_view("site");
    logged(host->blank_view("site"));
    host->close_view("site");
  }
  if (bridge) {
    // Cleared before blanking, so that new calls wait for the next page's ready signal instead of
    // going to the old one.
    app.state.bridge_ready.store(false);
    logged(host->blank_view(kBridgeView));
  }
  logged(host->reset_site_session());
  if (bridge) (void)host->navigate_view(kBridgeView, bridge_start_url());
}

Status key_copy(App& app, std::uint64_t id) {
  auto answer = bridge_call(app, "key_reveal", Json{{"id", id}}, 20s);
  if (!answer) return fail(answer.error());
  // Points into answer, which must outlive the copy at the end.
  const Json* key = nullptr;
  if (answer->is_object()) {
    if (auto it = answer->find("key"); it != answer->end() && it->is_string()) key = &*it;
  }
  if (!key) return fail("没拿到");
  Host* host = app.host();
  if (!host) return fail("no_window");
  return host->copy_text(key->get<std::string>());
}

Result<std::string> fetch_tool_key(App& app, const std::optional<std::string>& group, std::string_view name) {
  // With the switch set, group and name play no part, and an unreadable file is an error rather
  // than a reason to ask the bridge.
  if (auto file = dev_env("ZEVO_DEV_TOKEN_FILE")) {
    auto text = read_file_or_none(*file);
    if (!text || !is_valid_utf8(*text)) return fail("测试令牌读不到");
    return std::string(trim(*text));
  }
  Json args = {{"group", group ? Json(*group) : Json(nullptr)}, {"name", std::string(name)}};
  auto answer = bridge_call(app, "ensure_key", args, 30s);
  if (!answer) return fail(answer.error());
  if (answer->is_object()) {
    if (auto it = answer->find("key"); it != answer->end() && it->is_string()) return it->get<std::string>();
  }
  return fail("no_key");
}

}  // namespace zevo
