/*
 * Rewrites the address in Codex's config.toml when the app starts and exits. Both directions read
 * the config, find the provider through zevo_provider, decide from its current base_url whether it
 * is theirs to change, and store through write_base_url. They share the marker file: exit writes
 * it after a successful rewrite, and start reads it to tell a parked service address from one that
 * was there anyway.
 */
#include "relay/codex_parking.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/log.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "core/atomic_write.h"
#include "rules/lookup.h"

namespace zevo {
namespace {

constexpr std::string_view kRestorePrefix = "本机转换·改回本机：";
constexpr std::string_view kParkPrefix = "本机转换·退出前改走服务器：";

// The "zevo" provider's base_url of a config whose model_provider is "zevo".
struct ZevoProvider {
  toml::KeyPath base_url;
  std::string current;
};

std::optional<ZevoProvider> zevo_provider(const toml::Document& doc) {
  if (doc.string_at({"model_provider"}) != kZevoProviderId) return std::nullopt;
  auto table = codex_provider_table(doc, kZevoProviderId);
  if (!table) return std::nullopt;
  toml::KeyPath base_url = *table;
  base_url.push_back("base_url");
  // A provider without a base_url still counts, with an empty current address.
  std::string current = doc.string_at(base_url).value_or("");
  return ZevoProvider{std::move(base_url), std::move(current)};
}

// Sets base_url and stores the whole file; the error is the log line's detail.
Status write_base_url(toml::Document& doc, const ZevoProvider& provider, const std::string& url,
                      const std::filesystem::path& path) {
  if (auto set = doc.set(provider.base_url, url); !set) return fail(fmt::format("写配置失败：{}", set.error()));
  // The edit has so far changed only the document in memory; checking the whole text here keeps a
  // broken result from replacing the file.
  if (auto v = toml::validate(doc.text()); !v) return fail(fmt::format("生成的配置有误，未写入：{}", v.error()));
  if (auto written = write_atomic(path, doc.text()); !written) {
    return fail(fmt::format("写配置失败：{}", written.error()));
  }
  return {};
}

// Nothing to read when Codex has no home folder; otherwise the document, if any.
Result<std::optional<toml::Document>> read_config(const std::optional<std::filesystem::path>& home) {
  if (!home) return std::optional<toml::Document>();
  return read_codex_config(*home / "config.toml");
}

// Success also covers having nothing to change, and the caller then drops the marker just as after
// a rewrite.
Status restore(const std::string& local_url, const std::string& openai_base, bool parked) {
  auto home = codex_home();
  auto doc = read_config(home);
  if (!doc) return fail(doc.error());
  if (!*doc) return {};
  auto model = (*doc)->string_at({"model"});
  // The service's address alone does not show that parking put it there, so both the marker and a
  // Claude model are required. With the marker, "claude-sonnet-4-6" goes back to the relay while
  // "gpt-5" stays on the service.
  bool claude_parked = parked && model && is_claude_model(*model);
  auto provider = zevo_provider(**doc);
  if (!provider || provider->current == local_url) return {};
  if (!is_relay_url(provider->current) && !(provider->current == openai_base && claude_parked)) return {};
  return write_base_url(**doc, *provider, local_url, *home / "config.toml");
}

}  // namespace

void restore_codex_relay_address(App& app, const std::string& local_url, const std::string& openai_base) {
  const auto marker = relay_parked_path(app);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as a marker too.
  bool parked = std::filesystem::exists(std::filesystem::symlink_status(marker, ec));
  if (auto done = restore(local_url, openai_base, parked); !done) {
    log_error(app, fmt::format("{}{}", kRestorePrefix, done.error()));
    return;
  }
  std::filesystem::remove(marker, ec);
}

void park_codex_relay_on_exit(App& app) {
  if (!relay_running.load()) return;
  const std::string server = openai_base_url(app);
  auto home = codex_home();
  auto doc = read_config(home);
  if (!doc) {
    log_error(app, fmt::format("{}{}", kParkPrefix, doc.error()));
    return;
  }
  if (!*doc) return;
  auto provider = zevo_provider(**doc);
  // An address that is not a relay's is left alone, and returning here writes no marker for it.
  if (!provider || provider->current == server || !is_relay_url(provider->current)) return;
  // The config goes first and the marker after it, so a failed rewrite leaves no new marker
  // behind.
  if (auto done = write_base_url(**doc, *provider, server, *home / "config.toml"); !done) {
    log_error(app, fmt::format("{}{}", kParkPrefix, done.error()));
    return;
  }
  (void)write_atomic(relay_parked_path(app), "1");
}

}  // namespace zevo
