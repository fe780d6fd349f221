// The account commands: each runs one operation of the bridge page and adds
// what the app owns (tray balance, session user, error log, clipboard, the
// reset of the web views at logout). Demo mode answers sample data instead.
// All of them block on the bridge: run them on the worker pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// The names of the keys the app keeps on the account, one per tool.
inline constexpr std::string_view kCodexKeyName = "Codex 助手";
inline constexpr std::string_view kClaudeCodeKeyName = "Claude Code 助手";
inline constexpr std::string_view kClaudeDesktopKeyName = "Claude 桌面版助手";

Result<Json> account_overview(App& app);
Result<Json> account_balance(App& app);
// Only the operations the web interface may ask for ("unknown_op" otherwise).
Result<Json> account_call(App& app, const std::string& op, const Json& args);
Result<Json> session_check(App& app);
// Never fails; returns once the site session is gone from the web views.
void logout(App& app);
// Puts the whole key with that id on the clipboard; the key never goes to the page.
Status key_copy(App& app, std::uint64_t id);

// A tool's whole service key (name: one of the key names above), created on
// the account when missing and moved into group when one is given. With the
// developer switch ZEVO_DEV_TOKEN_FILE the key is read from that file.
Result<std::string> fetch_tool_key(App& app, const std::optional<std::string>& group, std::string_view name);

}  // namespace zevo
