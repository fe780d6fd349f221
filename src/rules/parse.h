// parse_rules: the one way from a rules text to a Rules record. It reads the
// JSON strictly, then checks the record section by section and stops at the
// first fault with one Chinese sentence. The checks keep a document from
// making the app do more than point a tool at the service: one config file
// per tool, a few keys in it, short plain values, addresses only through the
// service's own endpoints. The check functions are pure and shared with the
// patch engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

inline constexpr std::size_t kMaxRulesBytes = 65536;

// allow_local (the developer file only) also accepts http/https endpoints and
// download sources on 127.0.0.1 and localhost.
Result<Rules> parse_rules(std::string_view text, bool allow_local);

// "1.2.0" -> {1, 2, 0}; trimmed; each part "+"? digits within 64 bits.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

struct VersionCondition {
  std::string op;  // ">=", "<=", ">", "<", "="
  std::vector<std::uint64_t> version;
};
std::optional<VersionCondition> parse_version_condition(std::string_view text);

// https with a host; with allow_local also http on 127.0.0.1 or localhost.
bool check_rule_url(std::string_view text, bool allow_local);
bool check_pan_code(const std::optional<std::string>& code);
bool check_pan_name(const std::optional<std::string>& name);
// 1 to 64 bytes of ASCII letters, digits, "_" and "-".
bool is_identifier(std::string_view text);
// 1 to 80 bytes of ASCII letters, digits and "-._:" (or empty when empty_allowed).
bool is_model_name(std::string_view text, bool empty_allowed);
bool has_codex_tool(const std::vector<Tool>& tools);
bool uses_local_placeholder(const Variant& variant);
// The file name ("config.toml", "settings.json") a tool may edit at path.
std::optional<std::string> allowed_rule_file(std::string_view tool_id, std::string_view path, FileKind kind);
// The dotted key's parts (1 to 3 identifiers), or "项的名字不对：{key}".
Result<std::vector<std::string>> check_key_path(std::string_view key);
bool is_patchable_key(std::string_view tool_id, std::string_view file, std::string_view kind, std::string_view key,
                      const std::vector<std::string>& parts);
// A value written by an op under key: plain, short, known placeholders only.
Status check_rule_value(std::string_view key, const Json& value);

// "每一步只能是 set、replace_table、remove 其中一种".
std::string_view op_kind_message();

}  // namespace zevo
