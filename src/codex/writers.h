// Writers of Codex's config.toml. Each edits the file as a document, so the
// user's comments, order and spacing survive, and stores it with
// write_atomic. None makes a backup: callers that need one make it first.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

// Removes the service's provider: model_provider, model and
// model_reasoning_effort when the provider is "zevo", the table
// model_providers.zevo whatever the provider, model_providers when that left
// it empty. Deletes the file when only white space is left.
Status remove_codex_provider(const std::filesystem::path& home);

// Sets (on) or removes (off) desktop.localeOverride = "zh-CN"; with
// only_if_unset an existing other language is kept. Creates the home folder
// and the file when on needs them. Answers whether the file changed.
Result<bool> set_codex_locale(const std::filesystem::path& home, bool on, bool only_if_unset);

// True when a .env line stays: it does not set ZEVO_API_KEY.
bool strip_env_key_line(std::string_view line);

// Sets the root "model" of an existing config.toml; {"codex_running": bool}.
Result<Json> set_codex_model(const std::filesystem::path& home, std::string_view model);

}  // namespace zevo
