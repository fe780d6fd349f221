// Which rules copy is in force, and keeping it current. The first load takes,
// in this order, the developer file (ZEVO_DEV_RULES, developer mode), the
// signed cache in the data directory when it is not older than the built-in
// copy, or the built-in copy; it never fails. refresh_rules fetches the signed
// document from the two rules hosts once per start and caches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

class App;

// A copy of the rules in force with their source. The first call loads them
// (concurrent first callers wait and get the same rules).
LoadedRules load_rules(App& app);
// The same, with the cache checked against public_key (tests: throwaway keys).
LoadedRules load_rules(App& app, std::string_view public_key);
// The rules in force without copying them; the record never changes.
std::shared_ptr<const LoadedRules> rules_in_force(App& app);
std::shared_ptr<const LoadedRules> rules_in_force(App& app, std::string_view public_key);

// Signature first, then UTF-8 ("规则文件不是文字"), then parse_rules without
// local addresses; the first message wins.
Result<Rules> load_verified_rules(std::string_view data, std::string_view signature, std::string_view public_key);

// "https://{host}/desktop/rules/v2.json" on the mirror, then on the app host.
std::vector<std::string> rules_addresses();
// Takes the first address that serves a valid signed document: caches it,
// puts it in force for this run and logs "规则：{host}：{message}" for each
// address whose document was refused. Does nothing with a developer file.
void refresh_rules(App& app);
void refresh_rules(App& app, const std::vector<std::string>& addresses, std::string_view public_key);

// "内置", "本地缓存", "服务器", "开发用".
std::string_view rules_source_word(RulesSource source);
// "第 {version} 版（{word}）".
std::string rules_label(const Rules& rules, RulesSource source);
// The app's version is below the rules' "app" "min" (never for the built-in copy).
bool rules_too_old(const LoadedRules& loaded);

}  // namespace zevo
