/*
 * Edits JSON and TOML config files by a list of ops, in two passes. The first pass takes the rules
 * in order: it works out the path, gets the parsed document, applies the ops in memory and turns
 * the result into bytes. The second pass makes folders and writes those bytes, so a bad op in the
 * last file stops the run before the first file is touched. Each op has its kind and key path
 * checked, then its value filled in, and only then is the JSON tree or the TOML document changed.
 */
#include "rules/patch.h"

#include <limits>
#include <system_error>

#include "core/atomic_write.h"
#include "core/json_doc.h"
#include "rules/op_kind.h"
#include "rules/parse.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBadRule = "规则写法不对";

// "{codex_home}/..." and "{claude_home}/..." at the start; anything else as written.
fs::path expand_home(const fs::path& codex_home, const fs::path& claude_home, const std::string& path) {
  // The slash is part of the prefix, so "{codex_home}/a.toml" leaves "a.toml" to join. With the
  // slash left on, the rest would count as an absolute path on POSIX and operator/ would drop the
  // home.
  constexpr std::string_view kCodex = "{codex_home}/", kClaude = "{claude_home}/";
  if (path.starts_with(kCodex)) return codex_home / path.substr(kCodex.size());
  if (path.starts_with(kClaude)) return claude_home / path.substr(kClaude.size());
  return path;
}

// Only strings, booleans and numbers have a scalar form here; null, arrays and objects are
// refused.
Result<toml::Scalar> to_toml(const Json& v) {
  if (v.is_string()) return toml::Scalar(v.get<std::string>());
  if (v.is_boolean()) return toml::Scalar(v.get<bool>());
  // Must come before the signed check, since is_number_integer is also true for unsigned values.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 still fits an int64; 9223372036854775808 does not and becomes a double,
    // which may lose digits for other large values.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return toml::Scalar(static_cast<double>(u));
    return toml::Scalar(static_cast<std::int64_t>(u));
  }
  if (v.is_number_integer()) return toml::Scalar(v.get<std::int64_t>());
  if (v.is_number_float()) return toml::Scalar(v.get<double>());
  return fail("值的类型不对");
}

// The object that holds the last part, parents created as empty objects.
Result<Json*> json_parent(Json& root, const std::vector<std::string>& parts) {
  if (!root.is_object()) return fail("文件最外层不是一个 {}，没法改");
  Json* cur = &root;
  // Stops one short of the end: for parts a, b, c it walks a and b and returns b's object, where
  // the caller sets c. The pointer leads into root, so use it before the tree changes again.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = cur->find(parts[i]);
    if (it == cur->end()) {
      cur = &((*cur)[parts[i]] = Json::object());
      continue;
    }
    // A text, number, list or null in the way is refused, not overwritten.
    if (!it->is_object()) return fail(fmt::format("文件里的 {} 不是一个 {{}}，没法改", parts[i]));
    cur = &*it;
  }
  return cur;
}

void json_remove(Json& root, const std::vector<std::string>& parts) {
  Json* cur = &root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Unlike json_parent, a missing or non-object step ends the walk quietly: there is nothing to
    // remove, and no empty parents are left behind.
    if (!cur->is_object()) return;
    auto it = cur->find(parts[i]);
    if (it == cur->end()) return;
    cur = &*it;
  }
  remove_key_last_moves_in(*cur, parts.back());
}

Status apply_set(ConfigDocument& doc, const std::vector<std::string>& parts, const Json& value) {
  if (doc.kind == FileKind::Json) {
    auto parent = json_parent(doc.json, parts);
    if (!parent) return fail(parent.error());
    (**parent)[parts.back()] = value;
    return {};
  }
  // TOML takes scalars only, while the JSON branch above stores a value of any shape.
  auto scalar = to_toml(value);
  if (!scalar) return fail(scalar.error());
  return doc.toml.set(parts, *scalar);
}

Status apply_replace_table(ConfigDocument& doc, const OpTarget& target, const std::vector<std::string>& parts,
                           const std::optional<Json>& to, const Endpoints& endpoints, const PlaceholderValues& values) {
  if (!to || !to->is_object()) return fail(std::string(kBadRule));
  // The new table is filled apart from the document, so a missing value fails the op with the old
  // table still whole.
  Json table = Json::object();
  for (auto it = to->begin(); it != to->end(); ++it) {
    auto rendered = render_placeholders(it.value(), endpoints, values);
    if (!rendered) return fail(fmt::format("{}.{} 缺值，没有改", target.key, it.key()));
    table[it.key()] = std::move(*rendered);
  }
  if (doc.kind == FileKind::Json) {
    auto parent = json_parent(doc.json, parts);
    if (!parent) return fail(parent.error());
    (**parent)[parts.back()] = std::move(table);
    return {};
  }
  // A nested object or list fails in to_toml here, before replace_table is called.
  toml::Entries entries;
  for (auto it = table.begin(); it != table.end(); ++it) {
    auto scalar = to_toml(it.value());
    if (!scalar) return fail(scalar.error());
    entries.emplace_back(it.key(), std::move(*scalar));
  }
  return doc.toml.replace_table(parts, entries);
}

// The document at path: the one the caller read, or read now.
Result<ConfigDocument> document_at(const fs::path& path, FileKind kind, std::optional<ReadDocument>& read) {
  // Paths are compared as written, so another spelling of the same file is read from disk.
  if (!read || read->path != path || read->doc.kind != kind) return read_config_document(path, kind);
  ConfigDocument doc = std::move(read->doc);
  // The document has been moved out, so the slot is emptied to keep a later rule from getting the
  // moved-from value.
  read.reset();
  return doc;
}

}  // namespace

Status apply_op(ConfigDocument& doc, const Op& op, const Endpoints& endpoints, const PlaceholderValues& values) {
  auto target = op_kind(op);
  if (!target) return fail(std::string(kBadRule));
  auto parts = check_key_path(target->key);
  if (!parts) return fail(parts.error());
  switch (target->kind) {
    case OpKind::Set: {
      if (!op.to) return {};
      auto rendered = render_placeholders(*op.to, endpoints, values);
      // An unfilled placeholder skips the set and counts as success, so the key keeps its old
      // value. In a table replacement the same gap is an error.
      if (!rendered) return {};
      return apply_set(doc, *parts, *rendered);
    }
    case OpKind::ReplaceTable: return apply_replace_table(doc, *target, *parts, op.to, endpoints, values);
    case OpKind::Remove:
      if (doc.kind == FileKind::Json) {
        json_remove(doc.json, *parts);
        return {};
      }
      if (auto removed = doc.toml.remove(*parts); !removed) return fail(removed.error());
      return {};
  }
  return {};
}

Result<std::string> serialise_config_document(ConfigDocument&& doc) {
  if (doc.kind == FileKind::Json) return render_json_document(doc.json);
  // The last guard: a text the tool could not read is never written.
  if (auto ok = toml::validate(doc.toml.text()); !ok) return fail(fmt::format("生成的配置不对，没有写入：{}", ok.error()));
  return std::move(doc.toml).text();
}

Result<std::vector<fs::path>> apply_file_rules(const Endpoints& endpoints, const std::vector<FileRule>& files,
                                               const fs::path& codex_home, const fs::path& claude_home,
                                               const PlaceholderValues& values, std::optional<ReadDocument> read) {
  std::vector<std::pair<fs::path, std::string>> pending;
  for (const FileRule& rule : files) {
    fs::path path = expand_home(codex_home, claude_home, rule.path);
    // The document that was read ahead can serve one rule at most; document_at empties the slot
    // when it uses it.
    auto doc = document_at(path, rule.type, read);
    if (!doc) return fail(doc.error());
    for (const Op& op : rule.ops)
      if (auto st = apply_op(*doc, op, endpoints, values); !st) return fail(st.error());
    auto bytes = serialise_config_document(std::move(*doc));
    if (!bytes) return fail(bytes.error());
    pending.emplace_back(std::move(path), std::move(*bytes));
  }
  std::vector<fs::path> written;
  for (auto& [path, bytes] : pending) {
    fs::path folder = path.parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, and there is no folder to make.
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("建不了 {}：{}", folder.string(), ec.message()));
    // A failure here ends the run, but files written earlier in this loop stay written and their
    // paths are not returned.
    if (auto st = write_atomic(path, bytes); !st) return fail(fmt::format("写 {} 失败：{}", path.string(), st.error()));
    written.push_back(path);
  }
  return written;
}

bool is_zevo_provider_path(const std::vector<std::string>& parts) {
  return parts.size() == 2 && parts[0] == "model_providers" && parts[1] == "zevo";
}

}  // namespace zevo
