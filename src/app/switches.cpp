#include "app/switches.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "core/file_read.h"
#include "core/text.h"

namespace zevo {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

bool dev_mode() { return env_value("ZEVO_DEV") == "1"; }

std::optional<std::string> dev_env(std::string_view name) {
  if (!dev_mode()) return std::nullopt;
  return env_nonblank(std::string(name).c_str());
}

std::optional<std::string> env_nonblank(const char* name) {
  auto v = env_value(name);
  if (!v || is_blank(*v)) return std::nullopt;
  return v;
}

bool demo_mode() { return dev_env("ZEVO_DEV_DEMO").has_value(); }
bool dev_token_file() { return demo_mode() || dev_env("ZEVO_DEV_TOKEN_FILE").has_value(); }
bool dev_no_launch() { return dev_env("ZEVO_DEV_NO_LAUNCH").has_value(); }
bool dev_fake_install() { return dev_env("ZEVO_DEV_FAKE_INSTALL").has_value(); }

std::int64_t demo_quota() {
  constexpr std::int64_t kDefault = 7100000;
  auto dir = dev_env("ZEVO_DATA_DIR");
  if (!dir) return kDefault;
  auto file = read_file_or_none(std::filesystem::path(*dir) / "demo-quota.txt");
  if (!file || !is_valid_utf8(*file)) return kDefault;
  const std::string& text = *file;
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (ec != std::errc() || end != t.data() + t.size() || magnitude > kMax + (negative ? 1 : 0)) return kDefault;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

bool is_valid_group_name(std::string_view text) {
  if (text.empty() || !is_valid_utf8(text)) return false;
  auto cps = utf8_codepoints(text);
  if (cps.size() > 64) return false;
  return std::ranges::none_of(cps, is_control_char);
}

bool is_valid_model_name(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

}  // namespace zevo
