// Whether Codex's own files still say what the app wrote into them, without
// any network traffic: the rules' Codex variant is replayed against the
// files and every difference becomes a LinkStatus. Empty: nothing is wrong.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex/link_status.h"
#include "rules/rules.h"

namespace zevo {

std::vector<LinkStatus> check_codex_link(const Rules& rules, const std::filesystem::path& home,
                                         const std::optional<std::string>& app_version);

}  // namespace zevo
