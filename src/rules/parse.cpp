/*
 * Turns a rules text into a Rules record or one message. parse_rules bounds the size, lets
 * read_rules_json build the record and hands it to check_rules, which goes from the top-level
 * fields down through tools, variants and files to single ops. A check returns an empty Status or
 * a message that its callers pass up as it is, so the order of the checks decides which fault is
 * reported when a document has several. The only state carried between checks is the list of tool
 * ids seen so far.
 */
#include "rules/parse.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/build_settings.h"
#include "core/text.h"
#include "core/url.h"
#include "rules/op_kind.h"
#include "rules/read_json.h"

namespace zevo {

namespace {

constexpr std::string_view kToolIds[] = {"codex", "claude_code", "claude_desktop"};
constexpr std::string_view kMeans[] = {"no_balance", "key_invalid", "server", "no_model", "offline"};
constexpr std::string_view kPlaceholders[] = {"key",    "model",      "effort",       "openai", "anthropic",
                                              "model_opus", "model_sonnet", "model_haiku", "local"};

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::ranges::find(words, word) != std::end(words);
}

// Counts code points, not bytes: 停 repeated 200 times takes 600 bytes in UTF-8 and still counts as
// 200.
std::size_t char_count(std::string_view text) {
  return utf8_codepoints(text).size();
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view last_part(std::string_view key) {
  const auto dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

bool is_local_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost";
}

// Letters, digits and the few marks an address needs: no user info ("@"),
// no backslash, nothing that URL readers other than curl (Node's in Claude
// Code) could read as another host.
bool has_plain_url_characters(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) {
    // The view made from the literal leaves out its closing NUL, so a NUL byte in text is not
    // found there and is refused like other control characters.
    return is_ascii_alnum(c) || std::string_view("-._~:/?#&=+").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// https on exactly the service's domain without a port; with allow_local also
// http(s) on the local machine with any port.
bool is_endpoint_url(std::string_view text, bool allow_local) {
  if (!has_plain_url_characters(text)) return false;
  const auto url = parse_url(text);
  if (!url) return false;
  // The host must equal the domain, so a subdomain of it fails. The port must be absent after
  // parsing: 8443 is refused, while 443, the https default, is not reported as a port and passes.
  if (url->scheme == "https" && url->host == kServiceDomain && !url->port) return true;
  return allow_local && (url->scheme == "https" || url->scheme == "http") && is_local_host(url->host);
}

// The placeholders of a text value: every brace pair names a known placeholder.
Status check_placeholders(std::string_view value) {
  std::size_t at = 0;
  for (;;) {
    // Each round starts after the last closed pair. For "{key}-{foo}" the first round accepts key
    // and moves at to 5; the second finds the brace at 6 and refuses foo. A name ends at the
    // nearest "}", so a nested "{a{b}" yields the unknown name "a{b", and "{}" yields an empty
    // one.
    const auto brace = value.find_first_of("{}", at);
    if (brace == std::string_view::npos) return {};
    if (value[brace] == '}') return fail(fmt::format("多了一个右括号：{}", value));
    const auto close = value.find('}', brace + 1);
    if (close == std::string_view::npos) return fail(fmt::format("括号没配对：{}", value));
    const std::string_view name = value.substr(brace + 1, close - brace - 1);
    if (!one_of(name, kPlaceholders)) return fail(fmt::format("不认识的占位：{{{}}}", name));
    at = close + 1;
  }
}

Status check_when(const When& when) {
  if (when.tool_version && !parse_version_condition(*when.tool_version)) {
    return fail(fmt::format("版本条件看不懂：{}", *when.tool_version));
  }
  if (when.os && *when.os != "mac" && *when.os != "win") return fail(fmt::format("系统只能是 mac 或 win：{}", *when.os));
  if (when.model && *when.model != "claude") return fail(fmt::format("型号条件只能是 claude：{}", *when.model));
  return {};
}

Status check_op(std::string_view tool_id, std::string_view file, const Op& op) {
  const auto target = op_kind(op);
  if (!target) return fail(std::string(op_kind_message()));
  const std::string& key = target->key;
  const auto parts = check_key_path(key);
  if (!parts) return fail(parts.error());
  if (!is_patchable_key(tool_id, file, op_kind_word(target->kind), key, *parts)) {
    return fail(fmt::format("{} 不许动 {} 里的 {}", tool_id, file, key));
  }
  switch (target->kind) {
    case OpKind::Set:
      if (!op.to) return fail(fmt::format("{} 的写法不对", key));
      return check_rule_value(key, *op.to);
    case OpKind::ReplaceTable: {
      if (!op.to || !op.to->is_object()) return fail(fmt::format("{} 的写法不对", key));
      if (op.to->empty() || op.to->size() > 20) return fail(fmt::format("{} 那一段是空的或太长", key));
      for (const auto& [name, value] : op.to->items()) {
        if (!is_identifier(name)) return fail(fmt::format("{} 里的项名不对：{}", key, name));
        // The full dotted name is passed down so that the base_url rule applies inside a table as
        // well: there the entry is checked as model_providers.zevo.base_url.
        if (auto ok = check_rule_value(fmt::format("{}.{}", key, name), value); !ok) return ok;
      }
      return {};
    }
    case OpKind::Remove:
      if (op.to) return fail(fmt::format("删 {} 不用写值", key));
      return {};
  }
  return {};
}

Status check_variant(const Tool& tool, const Variant& variant) {
  if (auto ok = check_when(variant.when); !ok) return ok;
  // Asked before the files are looked at, so a variant with both a wrong path and {local} reports
  // {local}.
  if (uses_local_placeholder(variant) && tool.id != "codex") return fail(fmt::format("{} 不能用本机转换地址", tool.id));
  if (variant.files.empty()) return fail(fmt::format("{} 有一种配法一个文件都不改", tool.id));
  for (const auto& file : variant.files) {
    const auto name = allowed_rule_file(tool.id, file.path, file.type);
    if (!name) return fail(fmt::format("{} 不许改这个文件：{}", tool.id, file.path));
    if (file.ops.empty()) return fail(fmt::format("{} 什么都不做", file.path));
    for (const auto& op : file.ops) {
      if (auto ok = check_op(tool.id, *name, op); !ok) return ok;
    }
  }
  if (variant.test.model != "{model}" && !is_model_name(variant.test.model, false)) return fail("测试用的型号写得不对");
  return {};
}

Status check_download(const Download& download, bool allow_local) {
  if (download.mac.size() > 5 || download.win.size() > 5) return fail("下载地址太多了（每个系统最多 5 个）");
  for (const auto* list : {&download.mac, &download.win}) {
    for (const auto& src : *list) {
      if (!check_rule_url(src.url, allow_local)) return fail(fmt::format("下载地址只收 https：{}", src.url));
      if (src.sha256 && (src.sha256->size() != 64 || !std::ranges::all_of(*src.sha256, is_hex))) {
        return fail("下载的校验码不对");
      }
    }
  }
  if (download.pan) {
    // allow_local is not passed on: the pan link needs https even where local download sources are
    // accepted.
    if (!check_rule_url(download.pan->url, false)) return fail(fmt::format("网盘地址只收 https：{}", download.pan->url));
    if (!check_pan_code(download.pan->code)) return fail("网盘提取码只能是 1～16 个字母或数字");
    if (!check_pan_name(download.pan->name)) return fail("网盘名字不对");
  }
  return {};
}

Status check_choices(const Tool& tool) {
  const auto& effort = tool.choices.effort;
  const auto& model = tool.choices.model;
  if (!effort.default_effort.empty() && std::ranges::find(effort.allowed, effort.default_effort) == effort.allowed.end()) {
    return fail("默认的思考强度不在可选的里面");
  }
  // The default model may be empty (the true argument), unlike the tier models below.
  if (!std::ranges::all_of(effort.allowed, [](const std::string& e) { return is_identifier(e); }) ||
      !is_model_name(model.default_model, true)) {
    return fail("默认型号或思考强度写得不对");
  }
  for (const auto& [tier, name] : model.tiers) {
    // The tier fable is known for claude_desktop alone; under another tool it fails whatever its
    // value.
    const bool known = tier == "opus" || tier == "sonnet" || tier == "haiku" || (tier == "fable" && tool.id == "claude_desktop");
    if (!known || !is_model_name(name, false)) return fail(fmt::format("三档型号写得不对：{}", tier));
  }
  return {};
}

// seen is shared by the calls for one document and grows here, so a second tool with the same id
// fails even when one of the two is disabled. Disabled tools go through the same checks as enabled
// ones.
Status check_tool(const Tool& tool, std::vector<std::string>& seen, bool allow_local) {
  if (!one_of(tool.id, kToolIds) || std::ranges::find(seen, tool.id) != seen.end()) {
    return fail(fmt::format("不认识或重复的软件：{}", tool.id));
  }
  seen.push_back(tool.id);
  if (is_blank(tool.name) || char_count(tool.name) > 40) return fail(fmt::format("{} 的名字不对", tool.id));
  if (tool.download) {
    if (auto ok = check_download(*tool.download, allow_local); !ok) return ok;
  }
  if (auto ok = check_choices(tool); !ok) return ok;
  if (tool.id == "claude_desktop") {
    if (!tool.variants.empty()) return fail("Claude 桌面版不能写配法");
    return {};
  }
  if (tool.variants.empty()) return fail(fmt::format("{} 没有配法", tool.id));
  for (const auto& variant : tool.variants) {
    if (auto ok = check_variant(tool, variant); !ok) return ok;
  }
  return {};
}

Status check_rules(const Rules& rules, bool allow_local) {
  if (rules.format != 1) return fail(fmt::format("规则格式是第 {} 版，这个程序只认第 {} 版", rules.format, 1));
  if (rules.app.min && !parse_version(*rules.app.min)) return fail("app.min 不是版本号");
  if (rules.pause) {
    if (is_blank(rules.pause->message) || char_count(rules.pause->message) > 200) return fail("急停那句话是空的或太长");
    for (const auto& id : rules.pause->tools) {
      if (!one_of(id, kToolIds)) return fail("急停里有不认识的软件");
    }
  }
  if (rules.endpoints.empty()) return fail("没有地址");
  for (const auto& [name, url] : rules.endpoints) {
    if (name != "openai" && name != "anthropic") return fail(fmt::format("不认识的地址名：{}", name));
    if (!is_endpoint_url(url, allow_local)) return fail(fmt::format("地址只能是 https://{}：{}", kServiceDomain, url));
  }
  for (const auto& rule : rules.errors) {
    // Length is counted in bytes here, unlike the pause message: 27 characters of three bytes each
    // make 81 and are refused.
    const bool bad_entry = std::ranges::any_of(rule.match, [](const std::string& m) { return is_blank(m) || m.size() > 80; });
    if (!one_of(rule.means, kMeans) || rule.match.empty() || bad_entry) return fail("报错识别那一段不对");
  }
  std::vector<std::string> seen;
  for (const auto& tool : rules.tools) {
    if (auto ok = check_tool(tool, seen, allow_local); !ok) return ok;
  }
  // Asked last, so faults within the tools are reported ahead of a codex entry that is absent or
  // disabled.
  if (!has_codex_tool(rules.tools)) return fail("规则里没有 Codex");
  return {};
}

}  // namespace

Result<Rules> parse_rules(std::string_view text, bool allow_local) {
  // Measured before any reading, so an oversized text is never parsed. Exactly 65536 bytes still
  // pass.
  if (text.size() > kMaxRulesBytes) return fail("规则文件太大");
  auto rules = read_rules_json(text);
  if (!rules) return fail(fmt::format("规则文件读不懂：{}", rules.error()));
  if (auto ok = check_rules(*rules, allow_local); !ok) return fail(ok.error());
  return rules;
}

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (;;) {
    const auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // std::from_chars takes no leading plus, so one is dropped first; "++1" keeps its second plus
    // and fails the digit test.
    if (part.starts_with('+')) part.remove_prefix(1);
    // An empty part covers "1..0", "1." and a lone "+". With nothing but digits left, the
    // conversion below can fail only by overflow, as for 18446744073709551616.
    if (part.empty() || !std::ranges::all_of(part, [](unsigned char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    if (std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc()) return std::nullopt;
    out.push_back(n);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

std::optional<VersionCondition> parse_version_condition(std::string_view text) {
  text = trim(text);
  // The two-character operators come first: with ">" ahead, ">=1.2" would leave "=1.2", which is
  // no version. After the first match no other operator is tried.
  for (std::string_view op : {">=", "<=", ">", "<", "="}) {
    if (!text.starts_with(op)) continue;
    auto version = parse_version(text.substr(op.size()));
    if (!version) return std::nullopt;
    return VersionCondition{std::string(op), std::move(*version)};
  }
  return std::nullopt;
}

bool check_rule_url(std::string_view text, bool allow_local) {
  const auto url = parse_url(text);
  if (!url) return false;
  if (url->scheme == "https" && !url->host.empty()) return true;
  return allow_local && url->scheme == "http" && is_local_host(url->host);
}

bool check_pan_code(const std::optional<std::string>& code) {
  if (!code) return true;
  return !code->empty() && code->size() <= 16 && std::ranges::all_of(*code, is_ascii_alnum);
}

bool check_pan_name(const std::optional<std::string>& name) {
  if (!name) return true;
  return !is_blank(*name) && char_count(*name) <= 20;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::ranges::all_of(text, [](unsigned char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

bool is_model_name(std::string_view text, bool empty_allowed) {
  if (text.empty()) return empty_allowed;
  return text.size() <= 80 && std::ranges::all_of(text, [](unsigned char c) {
           return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == ':';
         });
}

bool has_codex_tool(const std::vector<Tool>& tools) {
  return std::ranges::any_of(tools, [](const Tool& t) { return t.id == "codex" && t.enabled; });
}

bool uses_local_placeholder(const Variant& variant) {
  for (const auto& file : variant.files) {
    for (const auto& op : file.ops) {
      // Searches the value's JSON text, so {local} is found at any depth of a table, and in entry
      // names as well as values. In check_variant this runs before check_rule_value has seen the
      // value, so it cannot count on a certain shape.
      if (op.to && op.to->dump().find("{local}") != std::string::npos) return true;
    }
  }
  return false;
}

std::optional<std::string> allowed_rule_file(std::string_view tool_id, std::string_view path, FileKind kind) {
  // The path is compared as written, with the home placeholder still in it:
  // "{codex_home}/../auth.json" simply differs and is refused. The name returned is the one
  // is_patchable_key compares.
  if (tool_id == "claude_code" && path == "{claude_home}/settings.json" && kind == FileKind::Json) return "settings.json";
  if (tool_id == "codex" && path == "{codex_home}/config.toml" && kind == FileKind::Toml) return "config.toml";
  return std::nullopt;
}

Result<std::vector<std::string>> check_key_path(std::string_view key) {
  std::vector<std::string> parts;
  std::string_view rest = key;
  for (;;) {
    const auto dot = rest.find('.');
    parts.emplace_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Splitting keeps empty parts, so "model..x" becomes model, an empty part and x, and fails as
  // identifiers; "a.b.c.d" fails with four parts.
  if (parts.size() > 3 || !std::ranges::all_of(parts, [](const std::string& p) { return is_identifier(p); })) {
    return fail(fmt::format("项的名字不对：{}", key));
  }
  return parts;
}

bool is_patchable_key(std::string_view tool_id, std::string_view file, std::string_view kind, std::string_view key,
                      const std::vector<std::string>& parts) {
  const bool set_or_remove = kind == "set" || kind == "remove";
  if (tool_id == "claude_code" && file == "settings.json") {
    if (!set_or_remove) return false;
    return key == "model" ||
           (parts.size() == 2 && parts[0] == "env" && parts[1].size() >= 10 && parts[1].starts_with("ANTHROPIC_"));
  }
  if (tool_id == "codex" && file == "config.toml") {
    // The zevo table as a whole can only be replaced. A set or remove of model_providers.zevo has
    // two parts and falls through to the last test, which wants three.
    if (kind == "replace_table") return parts.size() == 2 && parts[0] == "model_providers" && parts[1] == "zevo";
    if (!set_or_remove) return false;
    // model and model_provider pass, but not the bare model_providers, where a set or remove would
    // hit the tables of all providers and not just that of zevo.
    if (parts.size() == 1) return parts[0].size() >= 5 && parts[0].starts_with("model") && parts[0] != "model_providers";
    return parts.size() == 3 && parts[0] == "model_providers" && parts[1] == "zevo";
  }
  return false;
}

Status check_rule_value(std::string_view key, const Json& value) {
  // Numbers and booleans pass under every key, base_url keys included.
  if (value.is_boolean() || value.is_number()) return {};
  if (!value.is_string()) return fail(fmt::format("{} 的值只能是字、数或真假", key));
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > 200) return fail(fmt::format("{} 的值太长", key));
  if (text.find("://") != std::string::npos) return fail(fmt::format("{} 里写了网址；地址只能用 {{openai}} 或 {{anthropic}}", key));
  if (auto ok = check_placeholders(text); !ok) return ok;
  // Lower-casing makes ANTHROPIC_BASE_URL count as well as base_url. Text under such a key must be
  // one placeholder and nothing else: "{openai}/v1" is refused.
  const bool base_url_key = ascii_lower(last_part(key)).find("base_url") != std::string::npos;
  if (base_url_key && text != "{openai}" && text != "{anthropic}" && text != "{local}") {
    return fail(fmt::format("{} 只能是 {{openai}}、{{anthropic}} 或 {{local}}", key));
  }
  // For a base_url key the test above leaves only the exact texts, so this one stops {local} under
  // other keys, where even a value of just "{local}" is refused.
  if (text.find("{local}") != std::string::npos && !(text == "{local}" && base_url_key)) {
    return fail(fmt::format("{} 里不能用 {{local}}（它只能整个当 base_url）", key));
  }
  return {};
}

std::string_view op_kind_message() {
  return "每一步只能是 set、replace_table、remove 其中一种";
}

}  // namespace zevo
