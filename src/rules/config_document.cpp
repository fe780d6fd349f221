/*
 * Loads a tool's configuration file into its JSON or TOML form and looks up single values in it by
 * key path. Reading checks the encoding before either parser sees the text, and the kind stored in
 * the document later decides which lookup runs. Both lookups answer in JSON, so callers can
 * compare values without knowing the file's format.
 */
#include "rules/config_document.h"

#include "core/file_read.h"
#include "core/json_doc.h"
#include "core/text.h"

namespace zevo {

Result<ConfigDocument> read_config_document(const std::filesystem::path& path, FileKind kind) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读不了 {}：{}", path.string(), bytes.error()));
  // A missing file is a successful read without bytes, and goes on as empty text.
  std::string text = bytes->value_or("");
  if (!is_valid_utf8(text)) return fail(fmt::format("读不了 {}：{}", path.string(), "不是有效的 UTF-8 文字"));
  ConfigDocument doc;
  doc.kind = kind;
  if (kind == FileKind::Json) {
    auto json = parse_json_document(text);
    if (!json) return fail(fmt::format("{} 格式有问题：{}", path.string(), json.error()));
    doc.json = std::move(*json);
  } else {
    auto toml = toml::Document::parse(std::move(text));
    if (!toml) return fail(fmt::format("{} 格式有问题：{}", path.string(), toml.error()));
    doc.toml = std::move(*toml);
  }
  return doc;
}

std::optional<Json> config_value_at(const ConfigDocument& doc, const std::vector<std::string>& parts) {
  if (doc.kind == FileKind::Json) {
    // Walks by pointer, so only the value found is copied. An empty path gives the whole document.
    const Json* cur = &doc.json;
    for (const auto& part : parts) {
      // A path that goes on below a scalar or an array ends here: a.b in {"a":1} gives none.
      if (!cur->is_object()) return std::nullopt;
      auto it = cur->find(part);
      if (it == cur->end()) return std::nullopt;
      cur = &*it;
    }
    return *cur;
  }
  auto kind = doc.toml.kind_at(parts);
  if (!kind) return std::nullopt;
  auto as_json = [](const auto& value) -> std::optional<Json> {
    if (!value) return std::nullopt;
    return Json(*value);
  };
  switch (*kind) {
    case toml::ItemKind::kString: return as_json(doc.toml.string_at(parts));
    case toml::ItemKind::kBoolean: return as_json(doc.toml.bool_at(parts));
    case toml::ItemKind::kInteger: return as_json(doc.toml.integer_at(parts));
    case toml::ItemKind::kFloat: return as_json(doc.toml.float_at(parts));
    case toml::ItemKind::kDateTime:
    case toml::ItemKind::kArray:
    case toml::ItemKind::kInlineTable: {
      auto text = doc.toml.value_text(parts);
      if (!text) return std::nullopt;
      // The text becomes a JSON string, so a TOML array [1, 2] is answered as "[1, 2]", not as a
      // JSON array.
      return Json(std::string(trim(*text)));
    }
    case toml::ItemKind::kTable:
    case toml::ItemKind::kArrayOfTables: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zevo
