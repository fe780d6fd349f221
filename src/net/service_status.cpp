#include "net/json_fields.h"
#include "core/json_limited.h"
#include "net/service_status.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

Json time_or_null(const Json& value) {
  auto t = json_time(value);
  return t ? Json(*t) : Json(nullptr);
}

}  // namespace

std::string_view model_vendor(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kFamilies = {{
      {"gpt-", "OpenAI"},       {"o1", "OpenAI"},          {"o3", "OpenAI"},       {"o4", "OpenAI"},
      {"claude-", "Anthropic"}, {"gemini-", "Google"},     {"glm-", "智谱"},       {"grok-", "xAI"},
      {"qwen", "阿里巴巴"},     {"kimi-", "Moonshot"},     {"deepseek", "DeepSeek"}, {"minimax-", "MiniMax"},
      {"doubao-", "字节跳动"},  {"hunyuan-", "腾讯混元"},
  }};
  std::string lower(id);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  for (const auto& [prefix, family] : kFamilies) {
    if (lower.starts_with(prefix)) return family;
  }
  return "其他";
}

Json status_snapshot(std::string_view text, const StatusMap& map, std::int64_t now) {
  Json doc = parse_json_limited(text);
  Json checked_at = time_or_null(json_member(doc, "checked_at"));
  Json rows = Json::array();
  std::set<std::string, std::less<>> seen;
  const Json& models = json_member(doc, "models");
  if (models.is_array()) {
    for (const Json& entry : models) {
      const Json& id = json_member(entry, "id");
      if (!id.is_string()) continue;
      const auto& name = id.get_ref<const std::string&>();
      auto status = map.find(name);
      if (!seen.insert(name).second || status == map.end()) continue;
      Json row = Json::object();
      row["id"] = name;
      row["family"] = model_vendor(name);
      row.update(model_status_to_json(status->second));
      rows.push_back(std::move(row));
    }
  }
  Json snapshot = Json::object();
  snapshot["checked_at"] = checked_at;
  snapshot["next_check_at"] = time_or_null(json_member(doc, "next_check_at"));
  snapshot["stale"] = checked_at.is_null() || status_too_old(checked_at.get<std::int64_t>(), now);
  snapshot["models"] = std::move(rows);
  return snapshot;
}

Result<Json> announcements_from(const std::string& origin) {
  bool answered = false;
  std::string body;
  StreamHandlers handlers;
  handlers.on_head = [&](const HttpResponse&) { return answered = true; };
  handlers.on_chunk = [&](std::string_view bytes) {
    body.append(bytes);
    return true;
  };
  HttpRequest req;
  req.url = origin + "/api/status";
  HttpResult r = http_client(15s).stream(req, handlers);
  // Once the headers are in, a failure is a body that could not be read.
  if (!r) return fail(answered ? "公告读不到" : "公告读不到，看看网络");
  Json doc = parse_json_limited(body);
  if (doc.is_discarded()) return fail("公告读不到");
  const Json& list = json_member(json_member(doc, "data"), "announcements");
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (std::size_t i = 0; i < list.size() && i < 30; ++i) {
    const Json& item = list[i];
    const Json& content = json_member(item, "content");
    const Json& date = json_member(item, "publishDate");
    const Json& type = json_member(item, "type");
    const Json& important = json_member(item, "important");
    Json a = Json::object();
    a["id"] = json_member(item, "id");
    a["content"] = content.is_string() ? content : Json("");
    a["date"] = date.is_string() ? date : Json("");
    a["type"] = type.is_string() ? type : Json("default");
    a["important"] = important.is_boolean() ? important : Json(false);
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<std::uint64_t> probe_once(const HttpClient& client, const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::uint64_t> ms;
  long status = 0;
  StreamHandlers handlers;
  handlers.on_head = [&](const HttpResponse& head) {
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    status = head.status;
    return true;
  };
  handlers.on_chunk = [](std::string_view) { return true; };
  HttpRequest req;
  req.url = url;
  (void)client.stream(req, handlers);  // a body that breaks off still timed the line
  if (!ms || status >= 500) return std::nullopt;
  return ms;
}

std::optional<std::uint64_t> probe_line_latency(const HttpClient& client, const std::string& origin) {
  const std::string url = origin + "/api/setup";
  if (!probe_once(client, url)) return std::nullopt;
  auto a = probe_once(client, url);
  auto b = probe_once(client, url);
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

}  // namespace zevo
