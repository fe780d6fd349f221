// The config patch engine: carries out a rules variant's file edits on a
// tool's JSON or TOML files. Every file is edited and serialised in memory
// first; only when all of them succeed are they written, each atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "rules/config_document.h"
#include "rules/placeholders.h"
#include "rules/rules.h"

namespace zevo {

// A file the caller has read already, so it is not read and parsed again.
struct ReadDocument {
  std::filesystem::path path;
  ConfigDocument doc;
};

// Applies files in order with homes for "{codex_home}/" and "{claude_home}/".
// Answers the paths written, in order, or the first error; an error before
// the writes leaves every file as it was.
Result<std::vector<std::filesystem::path>> apply_file_rules(const Endpoints& endpoints,
                                                            const std::vector<FileRule>& files,
                                                            const std::filesystem::path& codex_home,
                                                            const std::filesystem::path& claude_home,
                                                            const PlaceholderValues& values,
                                                            std::optional<ReadDocument> read = std::nullopt);

// Applies one op to a document held in memory (skipped sets change nothing).
Status apply_op(ConfigDocument& doc, const Op& op, const Endpoints& endpoints, const PlaceholderValues& values);

// The document's bytes as they are written: TOML as kept, read again by the
// full parser first ("生成的配置不对，没有写入：{}" when it refuses them), JSON
// pretty-printed with a final newline.
Result<std::string> serialise_config_document(ConfigDocument&& doc);

// True for exactly the two parts "model_providers", "zevo".
bool is_zevo_provider_path(const std::vector<std::string>& parts);

}  // namespace zevo
