/*
 * Turns the state of Codex's files into a list of statuses without repeats. check_codex_link first
 * classifies the configuration, and only one linked to the service goes on to the comparison; the
 * other kinds return with their own status. compare then replays the chosen variant's operations
 * against the files and collects drifts, status_of translates each drift, and add drops what is
 * already reported.
 */
#include "codex/link_check.h"

#include <nlohmann/json.hpp>

#include "codex/config.h"
#include "codex/detect.h"
#include "rules/config_document.h"
#include "rules/drift.h"
#include "rules/lookup.h"
#include "rules/op_kind.h"
#include "rules/parse.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

// Equal index means the same kind of status. Two missing keys therefore merge, while wrong
// addresses ending in /v2 and /v3 stay apart.
bool same_report(const LinkStatus& a, const LinkStatus& b) {
  if (a.index() != b.index()) return false;
  // Two drifts or two wrong addresses are the same only with the same fact.
  if (std::holds_alternative<link::Drift>(a) || std::holds_alternative<link::WrongAddress>(a)) return a == b;
  return true;
}

// The first report wins and the order of discovery is kept.
void add(std::vector<LinkStatus>& list, LinkStatus status) {
  for (const auto& s : list) {
    if (same_report(s, status)) return;
  }
  list.push_back(std::move(status));
}

// Keys carry their table, as in model_providers.zevo.base_url, hence the match on the ending. A
// missing address is reported as an empty one. A removed model_reasoning_effort is accepted
// (none), but a changed one is a drift.
std::optional<LinkStatus> status_of(const Drift& d) {
  if (d.key.ends_with("base_url")) return link::WrongAddress{d.kind == Drift::Kind::Differs ? d.found : ""};
  if (d.key.ends_with("experimental_bearer_token")) return link::KeyMissing{};
  if (d.key == "model_reasoning_effort" && d.kind == Drift::Kind::Missing) return std::nullopt;
  return link::Drift{d.key};
}

// The differences between the files and the variant, or the reason they cannot be read.
Result<std::vector<Drift>> compare(const Rules& rules, const Variant& variant, const fs::path& home) {
  std::vector<Drift> drifts;
  auto claude = claude_home();
  for (const auto& file : variant.files) {
    // Without a home folder a Claude path cannot be resolved; it is not read relative to the working folder.
    if (!claude && file.path.starts_with("{claude_home}")) continue;
    auto doc = read_config_document(expand_home_path(home, claude.value_or(fs::path()), file.path), file.type);
    // One unreadable file or bad key path fails the whole comparison, and drifts already found are
    // dropped with it.
    if (!doc) return fail(doc.error());
    for (const auto& op : file.ops) {
      auto target = op_kind(op);
      if (!target) continue;
      auto parts = check_key_path(target->key);
      if (!parts) return fail(parts.error());
      switch (target->kind) {
        case OpKind::Remove:
          // For a removal the difference is that the key is still there.
          if (config_value_at(*doc, *parts)) drifts.push_back({Drift::Kind::Present, target->key, "", ""});
          break;
        case OpKind::ReplaceTable:
          if (!op.to || !op.to->is_object()) break;
          // Only the names the rule wants are looked up, so extra entries in the table are not
          // reported. The name is pushed as one part: "a.b" stays a single key in the lookup,
          // though the reported key joins with dots.
          for (const auto& [name, value] : op.to->items()) {
            auto path = *parts;
            path.push_back(name);
            op_value_differs(config_value_at(*doc, path), value, target->key + "." + name, rules.endpoints, drifts);
          }
          break;
        case OpKind::Set:
          if (op.to) op_value_differs(config_value_at(*doc, *parts), *op.to, target->key, rules.endpoints, drifts);
          break;
      }
    }
  }
  return drifts;
}

}  // namespace

std::vector<LinkStatus> check_codex_link(const Rules& rules, const fs::path& home,
                                         const std::optional<std::string>& app_version) {
  auto state = read_codex_config_state(home, service_host(rules.endpoints));
  if (!state) return {link::ConfigBroken{state.error()}};
  std::vector<LinkStatus> list;
  // Added before the switch, so a lock is listed first and does not stop the checks below.
  if (state->locked_by) add(list, link::Locked{*state->locked_by});
  switch (state->linked) {
    case CodexProviderKind::zevo_stale:
      // Under the app's own provider id a stale link is reported as a missing key; under another
      // id it is a section written by hand, and the status carries that id.
      if (state->provider_id == kZevoProviderId) {
        add(list, link::KeyMissing{});
      } else {
        add(list, link::ManualZevo{state->provider_id.value_or("")});
      }
      return list;
    case CodexProviderKind::official:
      add(list, link::NotConfigured{});
      return list;
    case CodexProviderKind::other:
      add(list, link::OtherVendor{state->host});
      return list;
    case CodexProviderKind::zevo:
      break;
  }
  const Tool* tool = find_tool(rules.tools, "codex");
  // Without a tool or a matching variant there is nothing to compare with, so the list holds at
  // most the lock.
  if (!tool) return list;
  const Variant* variant = pick_variant(tool->variants, app_version, "mac", state->model);
  if (!variant) return list;
  auto drifts = compare(rules, *variant, home);
  if (!drifts) {
    add(list, link::ConfigBroken{drifts.error()});
    return list;
  }
  for (const auto& d : *drifts) {
    if (auto status = status_of(d)) add(list, std::move(*status));
  }
  return list;
}

}  // namespace zevo
