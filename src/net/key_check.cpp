#include "net/key_check.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_limited.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/json_fields.h"
#include "rules/lookup.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string first_chars(std::string_view text, std::size_t n, bool skip_controls) {
  std::string out;
  std::size_t taken = 0;
  for (char32_t c : utf8_codepoints(text)) {
    if (taken == n) break;
    if (skip_controls && (c <= 0x1F || (c >= 0x7F && c <= 0x9F))) continue;
    append_utf8(out, c);
    ++taken;
  }
  return out;
}

// curl names a connect time-out and a time-out of the whole call alike; the
// connect limit ends an attempt well before the total one does.
bool never_connected(TransportError error, Clock::duration elapsed, const HttpTimeouts& t) {
  if (error == TransportError::Connect) return true;
  if (error != TransportError::Timeout || !t.total || *t.total <= t.connect) return false;
  return elapsed < t.connect + (*t.total - t.connect) / 2;
}

}  // namespace

std::atomic<std::uint32_t> connect_retry_count{0};

HttpResult send_with_connect_retry(const HttpClient& client, const HttpRequest& request) {
  const auto start = Clock::now();
  HttpResult r = client.send(request);
  if (r || !never_connected(r.error(), Clock::now() - start, client.timeouts())) return r;
  std::this_thread::sleep_for(600ms);
  connect_retry_count.fetch_add(1);
  return client.send(request);
}

namespace {

// The JSON body of a 2xx answer, or the failure that the answer means.
std::expected<Json, CallFailure> call_json(const HttpClient& client, const HttpRequest& request,
                                           std::string_view action) {
  HttpResult r = send_with_connect_retry(client, request);
  if (!r) return std::unexpected(network_error_text(r.error()));
  if (!r->ok()) {
    return std::unexpected(CallFailure{classify_http_error(r->status, r->body),
                                       fmt::format("{} {}：{}", action, r->status, body_excerpt(r->body))});
  }
  Json doc = parse_json_limited(r->body);
  if (doc.is_discarded()) {
    return std::unexpected(CallFailure{KeyTestOutcome::Server, fmt::format("{}：返回的不是正常数据", action)});
  }
  return doc;
}

HttpRequest post_json(std::string url, std::string_view key, const Json& body) {
  HttpRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers = {{"Authorization", fmt::format("Bearer {}", key)}, {"Content-Type", "application/json"}};
  req.body = body.dump();
  return req;
}

void append_texts(std::string& out, const Json& parts) {
  if (!parts.is_array()) return;
  for (const Json& part : parts) {
    if (!part.is_object()) continue;
    auto text = part.find("text");
    if (text != part.end() && text->is_string()) out += text->get_ref<const std::string&>();
  }
}

}  // namespace

// A page in another encoding (a GBK error page) still gives its readable part.
std::string body_excerpt(std::string_view body) { return first_chars(lossy_utf8(body), 160, true); }

std::expected<std::vector<std::string>, CallFailure> fetch_model_ids(std::string_view base, std::string_view key) {
  HttpRequest req;
  req.url = fmt::format("{}/models", base);
  req.headers = {{"Authorization", fmt::format("Bearer {}", key)}};
  auto doc = call_json(http_client(20s), req, "查型号");
  if (!doc) return std::unexpected(doc.error());
  std::vector<std::string> ids;
  auto data = doc->is_object() ? doc->find("data") : doc->end();
  if (data == doc->end() || !data->is_array()) return ids;
  for (const Json& model : *data) {
    if (auto id = json_id_string(model)) ids.push_back(std::move(*id));
  }
  return ids;
}

std::expected<std::string, CallFailure> test_responses_api(std::string_view base, std::string_view key,
                                                           std::string_view model) {
  Json body = {{"model", model}, {"input", kTestPrompt}, {"max_output_tokens", 256}, {"store", false}};
  auto doc = call_json(http_client(60s), post_json(fmt::format("{}/responses", base), key, body), "发一句");
  if (!doc) return std::unexpected(doc.error());
  std::string text;
  if (doc->is_object()) {
    auto output = doc->find("output");
    if (output != doc->end() && output->is_array()) {
      for (const Json& item : *output) {
        if (item.is_object() && item.contains("content")) append_texts(text, item["content"]);
      }
    }
    auto output_text = doc->find("output_text");
    if (text.empty() && output_text != doc->end() && output_text->is_string()) text = output_text->get<std::string>();
  }
  return first_chars(text, 40, false);
}

std::expected<std::string, CallFailure> test_messages_api(std::string_view base, std::string_view key,
                                                          std::string_view model) {
  Json body = {{"model", model}, {"max_tokens", 64},
               {"messages", Json::array({{{"role", "user"}, {"content", kTestPrompt}}})}};
  HttpRequest req = post_json(fmt::format("{}/v1/messages", base), key, body);
  req.headers.emplace_back("anthropic-version", "2023-06-01");
  auto doc = call_json(http_client(60s), req, "发一句");
  if (!doc) return std::unexpected(doc.error());
  std::string text;
  if (doc->is_object() && doc->contains("content")) append_texts(text, (*doc)["content"]);
  return first_chars(text, 40, false);
}

bool site_answers(const std::string& origin) {
  HttpResult r = http_client(8s).get(origin + "/api/status");
  return r && r->status < 500;
}

LinkStatus link_status_of_failure(const std::optional<std::string>& means, const CallFailure& failure,
                                  const std::function<bool()>& site_ok) {
  KeyTestOutcome kind = failure.outcome;
  if (means == "server") kind = KeyTestOutcome::Server;
  else if (means == "no_balance") kind = KeyTestOutcome::NoBalance;
  else if (means == "key_invalid") kind = KeyTestOutcome::KeyInvalid;
  else if (means == "no_model") kind = KeyTestOutcome::NoModel;
  else if (means == "offline") kind = KeyTestOutcome::Offline;
  switch (kind) {
    case KeyTestOutcome::KeyInvalid: return link::KeyInvalid{};
    case KeyTestOutcome::NoBalance: return link::NoBalance{};
    case KeyTestOutcome::Server: return link::Server{};
    case KeyTestOutcome::NoModel: return link::NoModel{};
    case KeyTestOutcome::Other: return link::Other{failure.text};
    case KeyTestOutcome::Offline: break;
  }
  return link::Offline{site_ok()};
}

LinkStatus classify_test_failure(const Rules& rules, const CallFailure& failure) {
  return link_status_of_failure(classify_error(rules.errors, failure.text), failure,
                                [&] { return site_answers(service_origin(rules)); });
}

}  // namespace zevo
