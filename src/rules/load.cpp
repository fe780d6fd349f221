/*
 * Chooses the rules the process works with and keeps them in one slot of app.state. The first
 * caller of rules_in_force fills the slot from the developer file, the signed cache or the
 * built-in copy; refresh_rules later puts a downloaded document in its place. The record behind
 * the slot is immutable and replaced as a whole, so readers keep a consistent copy. Cached and
 * downloaded text both pass through load_verified_rules, while the developer file needs no
 * signature and may name local addresses.
 */
#include "rules/load.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/log.h"
#include "app/switches.h"
#include "core/atomic_write.h"
#include "core/build_settings.h"
#include "core/file_read.h"
#include "core/text.h"
#include "core/url.h"
#include "net/http_fetch.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "rules/signature.h"

namespace zevo {

namespace {

constexpr std::string_view kRulesPath = "/desktop/rules/v2.json";

// The last fallback, so there is nothing to go on with when it does not parse, and the process
// aborts.
Rules builtin_rules() {
  auto rules = parse_rules(builtin_rules_text(), false);
  if (!rules) {
    std::fprintf(stderr, "装在程序里的规则必须合法（有单元测试看着）%s\n", rules.error().c_str());
    std::abort();
  }
  return std::move(*rules);
}

// Any trouble with the file gives none without a message, and the first load moves on to the
// cache.
std::optional<Rules> dev_file_rules() {
  const auto path = dev_env("ZEVO_DEV_RULES");
  if (!path) return std::nullopt;
  const auto text = read_file_or_none(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto rules = parse_rules(*text, true);
  if (!rules) return std::nullopt;
  return std::move(*rules);
}

// Needs both the document and its signature. A cache that is refused is dropped without a log
// line.
std::optional<Rules> cached_rules(const App& app, std::string_view public_key) {
  const fs::path dir = data_dir(app);
  const auto data = read_file_or_none(dir / "rules.json");
  const auto signature = read_file_or_none(dir / "rules.json.sig");
  if (!data || !signature || !is_valid_utf8(*signature)) return std::nullopt;
  auto rules = load_verified_rules(*data, *signature, public_key);
  if (!rules) return std::nullopt;
  return std::move(*rules);
}

LoadedRules first_load(const App& app, std::string_view public_key) {
  if (auto dev = dev_file_rules()) return {std::move(*dev), RulesSource::DevFile};
  Rules builtin = builtin_rules();
  auto cached = cached_rules(app, public_key);
  // On equal versions the cache wins: against a built-in version 2, a cached 2 or 7 is taken and a
  // cached 1 is not.
  if (cached && cached->version >= builtin.version) return {std::move(*cached), RulesSource::Cached};
  return {std::move(builtin), RulesSource::BuiltIn};
}

// Answers -1, 0 or 1. Missing parts count as 0, so 0.3 equals 0.3.0 and lies below 0.3.1; parts
// compare as numbers, so 0.10 lies above 0.9.
int compare_versions(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

std::shared_ptr<const LoadedRules> rules_in_force(App& app) {
  return rules_in_force(app, kMinisignPublicKey);
}

// The slot's lock is held through the whole first load, so concurrent first
// callers wait for it instead of loading twice.
std::shared_ptr<const LoadedRules> rules_in_force(App& app, std::string_view public_key) {
  return app.state.rules_slot.with([&](std::shared_ptr<const LoadedRules>& slot) {
    // public_key matters only to the call that fills the slot; later calls get the stored record
    // whatever key they pass.
    if (!slot) slot = std::make_shared<const LoadedRules>(first_load(app, public_key));
    return slot;
  });
}

LoadedRules load_rules(App& app) {
  return *rules_in_force(app);
}

LoadedRules load_rules(App& app, std::string_view public_key) {
  return *rules_in_force(app, public_key);
}

Result<Rules> load_verified_rules(std::string_view data, std::string_view signature, std::string_view public_key) {
  // The signature is checked over the raw bytes, so the parser does not see a document whose
  // signature fails.
  if (auto ok = verify_rules_signature(data, signature, public_key); !ok) return fail(ok.error());
  if (!is_valid_utf8(data)) return fail("规则文件不是文字");
  return parse_rules(data, false);
}

std::vector<std::string> rules_addresses() {
  return {fmt::format("https://{}{}", kMirrorHost, kRulesPath), fmt::format("https://{}{}", kAppHost, kRulesPath)};
}

void refresh_rules(App& app) {
  refresh_rules(app, rules_addresses(), kMinisignPublicKey);
}

void refresh_rules(App& app, const std::vector<std::string>& addresses, std::string_view public_key) {
  // The variable alone decides: even a developer file that cannot be read keeps the network
  // untouched.
  if (dev_env("ZEVO_DEV_RULES")) return;
  std::vector<std::string> notes;
  std::optional<Rules> accepted;
  for (const auto& address : addresses) {
    const auto data = fetch_text_capped(address);
    // A failed fetch of either part moves on without a note; only a document that arrived and was
    // refused is logged.
    if (!data) continue;
    const auto signature = fetch_text_capped(address + ".sig");
    if (!signature) continue;
    auto rules = load_verified_rules(*data, *signature, public_key);
    if (!rules) {
      const auto url = parse_url(address);
      notes.push_back(fmt::format("{}：{}", url ? url->host : "", rules.error()));
      continue;
    }
    // The cache is a convenience: a failed write leaves the rules in force for this run.
    const fs::path dir = data_dir(app);
    if (ensure_private_dir(dir)) {
      // The signature follows only a successful write of the document. It is trimmed for the
      // cache, while the document keeps the exact bytes that were signed.
      if (write_atomic(dir / "rules.json", *data)) write_atomic(dir / "rules.json.sig", trim(*signature));
    }
    // Versions are not compared here: an older signed document also serves for this run, and the
    // next first load weighs it against the built-in copy.
    accepted = std::move(*rules);
    break;
  }
  for (const auto& note : notes) log_error(app, fmt::format("规则：{}", note));
  // When no address delivered, the slot keeps what it had. Otherwise a new record goes in, and
  // holders of the old pointer are not disturbed.
  if (accepted) {
    app.state.rules_slot.set(std::make_shared<const LoadedRules>(LoadedRules{std::move(*accepted), RulesSource::Downloaded}));
  }
}

std::string_view rules_source_word(RulesSource source) {
  switch (source) {
    case RulesSource::BuiltIn: return "内置";
    case RulesSource::Cached: return "本地缓存";
    case RulesSource::Downloaded: return "服务器";
    case RulesSource::DevFile: return "开发用";
  }
  return "内置";
}

std::string rules_label(const Rules& rules, RulesSource source) {
  return fmt::format("第 {} 版（{}）", rules.version, rules_source_word(source));
}

bool rules_too_old(const LoadedRules& loaded) {
  if (loaded.source == RulesSource::BuiltIn || !loaded.rules.app.min) return false;
  const auto min = parse_version(*loaded.rules.app.min);
  const auto own = parse_version(kAppVersion);
  // A version that cannot be read on either side counts as not too old.
  if (!min || !own) return false;
  return compare_versions(*own, *min) < 0;
}

}  // namespace zevo
