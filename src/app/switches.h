// Developer switches read from the environment at each call, and the two
// name checks that guard the one-click flows and the model switch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// ZEVO_DEV is exactly "1".
bool dev_mode();
// A ZEVO_DEV_* (or ZEVO_DATA_DIR) value: only in developer mode, only when it
// holds a non-blank character; returned untrimmed.
std::optional<std::string> dev_env(std::string_view name);
bool demo_mode();        // ZEVO_DEV_DEMO
bool dev_token_file();   // demo mode or ZEVO_DEV_TOKEN_FILE
bool dev_no_launch();    // ZEVO_DEV_NO_LAUNCH
bool dev_fake_install(); // ZEVO_DEV_FAKE_INSTALL
// Demo account balance in quota units: demo-quota.txt of the developer data
// directory, else 7100000.
std::int64_t demo_quota();

// Not empty, at most 64 characters, no control characters.
bool is_valid_group_name(std::string_view text);
// 1 to 80 characters of ASCII letters, digits, "-", ".", "_", ":".
bool is_valid_model_name(std::string_view text);

// An environment variable that is set and not blank (tool-home overrides).
std::optional<std::string> env_nonblank(const char* name);
// HOME when set and not empty, else the user database's home; none without either.
std::optional<std::string> home_dir();

}  // namespace zevo
