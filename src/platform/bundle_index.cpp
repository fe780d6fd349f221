#include "platform/bundle_index.h"

#include <sstream>

#include <fmt/format.h>

#include "core/text.h"
#include "platform/process.h"

namespace zevo {

std::vector<std::string> indexed_bundles_with_id(std::string_view bundle_id) {
  std::vector<std::string> lines;
  auto run = run_process({"/usr/bin/mdfind", fmt::format("kMDItemCFBundleIdentifier == '{}'", bundle_id)},
                         ProcessOptions{.deadline = std::chrono::seconds(10)});
  if (!run || run->timed_out) return lines;
  std::istringstream in(run->out);
  for (std::string line; std::getline(in, line);) lines.emplace_back(trim(line));
  return lines;
}

}  // namespace zevo
