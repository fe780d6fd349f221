// The rules document compiled into the app: in force whenever no valid newer
// copy is at hand. It must pass parse_rules without local addresses.
#pragma once

#include <string>

namespace zevo {

// The document's text (pretty-printed JSON), built once with the service domain
// and the download hosts of the build.
const std::string& builtin_rules_text();

}  // namespace zevo
