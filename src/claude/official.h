// Returning Claude Code to its vendor's own sign-in.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zevo {

// When settings.json points at the service: backs it up ("恢复官方登录前"),
// then removes the service's address and token, the model unless the first
// backup had one, and the tier models the first backup did not have.
// Answers whether anything changed.
Result<bool> claude_code_official_login(const std::filesystem::path& home, const std::filesystem::path& backups,
                                        std::string_view service_host);

}  // namespace zevo
