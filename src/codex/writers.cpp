#include "codex/writers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "codex/config.h"
#include "codex/env_file.h"
#include "core/atomic_write.h"
#include "core/text.h"
#include "platform/running_apps.h"

namespace zevo {
namespace fs = std::filesystem;

Status remove_codex_provider(const fs::path& home) {
  const fs::path file = home / "config.toml";
  auto read = read_codex_config(file);
  if (!read) return fail(read.error());
  if (!*read) return {};
  toml::Document& doc = **read;
  auto removed = [](Result<bool> r) -> Status { return r ? Status() : fail(r.error()); };
  if (doc.string_at({"model_provider"}) == kZevoProviderId) {
    for (const char* key : {"model_provider", "model", "model_reasoning_effort"}) {
      if (auto s = removed(doc.remove({key})); !s) return s;
    }
  }
  if (doc.is_table({"model_providers"})) {
    if (auto s = removed(doc.remove({"model_providers", std::string(kZevoProviderId)})); !s) return s;
    if (doc.keys({"model_providers"}).empty()) {
      if (auto s = removed(doc.remove({"model_providers"})); !s) return s;
    }
  }
  if (!is_blank(doc.text())) {
    if (auto v = toml::validate(doc.text()); !v) return fail(fmt::format("生成的配置有误，未写入：{}", v.error()));
    if (auto w = write_atomic(file, doc.text()); !w) return fail(fmt::format("写入配置失败：{}", w.error()));
    return {};
  }
  std::error_code ec;
  if (!fs::remove(file, ec) && ec) return fail(fmt::format("删除配置失败：{}", ec.message()));
  return {};
}

Result<bool> set_codex_locale(const fs::path& home, bool on, bool only_if_unset) {
  constexpr std::string_view kZh = "zh-CN";
  const fs::path file = home / "config.toml";
  auto read = read_codex_config(file);
  if (!read) return fail(read.error());
  if (!*read && !on) return false;
  toml::Document doc = *read ? std::move(**read) : toml::Document();
  const toml::KeyPath key{"desktop", "localeOverride"};
  std::optional<std::string> current = doc.is_table({"desktop"}) ? doc.string_at(key) : std::nullopt;
  if (!on) {
    if (current != kZh) return false;
    if (auto r = doc.remove(key); !r) return fail(r.error());
    if (doc.keys({"desktop"}).empty()) {
      if (auto r = doc.remove({"desktop"}); !r) return fail(r.error());
    }
  } else {
    if (current == kZh || (only_if_unset && current)) return false;
    if (doc.kind_at({"desktop"}) && !doc.is_table({"desktop"})) return fail("Codex 配置中的 desktop 格式异常，无法修改");
    if (auto s = doc.set(key, std::string(kZh)); !s) return fail(s.error());
  }
  if (auto v = toml::validate(doc.text()); !v) return fail(fmt::format("生成的配置有误，未写入：{}", v.error()));
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) return fail(fmt::format("无法创建 Codex 配置目录：{}", ec.message()));
  if (auto w = write_atomic(file, doc.text()); !w) return fail(fmt::format("写入配置失败：{}", w.error()));
  return true;
}

bool strip_env_key_line(std::string_view line) { return !env_key_line_value(line); }

Result<Json> set_codex_model(const fs::path& home, std::string_view model) {
  if (!is_valid_model_name(model)) return fail("型号名字不对");
  const fs::path file = home / "config.toml";
  auto read = read_codex_config(file);
  if (!read) return fail(read.error());
  if (!*read) return fail("还没有配置");
  toml::Document& doc = **read;
  if (auto s = doc.set({"model"}, std::string(model)); !s) return fail(fmt::format("写配置失败：{}", s.error()));
  if (auto v = toml::validate(doc.text()); !v) return fail(fmt::format("生成的配置有误，未写入：{}", v.error()));
  if (auto w = write_atomic(file, doc.text()); !w) return fail(fmt::format("写配置失败：{}", w.error()));
  Json out = Json::object();
  out["codex_running"] = codex_pid().has_value();
  return out;
}

}  // namespace zevo
