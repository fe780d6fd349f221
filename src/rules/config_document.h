// A tool's configuration file held for editing by the patch engine, and the
// reads the connection check makes on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "rules/rules.h"
#include "toml/document.h"

namespace zevo {

struct ConfigDocument {
  FileKind kind = FileKind::Json;
  Json json = Json::object();  // kind Json: key order as read
  toml::Document toml;         // kind Toml: comments and layout kept
};

// Reads path as kind. A missing file, and a JSON file that is empty or only
// white space, give an empty document. Errors: "读不了 {}：{}" and
// "{} 格式有问题：{}" with the path.
Result<ConfigDocument> read_config_document(const std::filesystem::path& path, FileKind kind);

// The value at the key path as JSON. TOML strings, booleans, integers and
// floats become their JSON kinds; dates, arrays and inline tables their
// TOML text. Tables, arrays of tables and missing keys give none.
std::optional<Json> config_value_at(const ConfigDocument& doc, const std::vector<std::string>& parts);

}  // namespace zevo
