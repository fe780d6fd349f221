#include "updater/update_document.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/json_limited.h"
#include "net/http_client.h"
#include "net/http_failure.h"
#include "updater/version.h"

namespace zevo {
namespace {

constexpr std::size_t kMaxDocumentBytes = 1 << 20;
constexpr std::string_view kBundleType = "tar.gz";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, const UpdaterConfig& config) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> fields[] = {{"current_version", config.current_version},
                                                                  {"target", config.target},
                                                                  {"arch", config.arch},
                                                                  {"bundle_type", kBundleType}};
  for (auto [name, value] : fields) {
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

Result<std::optional<UpdateOffer>> read_update_document(std::string_view body, const UpdaterConfig& config) {
  Json document = parse_json_limited(body);
  if (document.is_discarded() || !document.is_object()) return fail("更新清单格式不对");
  const auto version = text_member(document, "version");
  if (!version) return fail("更新清单格式不对");
  const auto offered = parse_semver(*version);
  if (!offered) return fail(fmt::format("更新清单的版本号不对：{}", *version));
  const auto current = parse_semver(config.current_version);
  if (!current) return fail(fmt::format("本程序的版本号不对：{}", config.current_version));
  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateOffer>();

  const auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) return fail("更新清单格式不对");
  const auto entry = platforms->find(config.platform());
  if (entry == platforms->end() || !entry->is_object()) {
    return fail(fmt::format("更新清单里没有本机（{}）的安装包", config.platform()));
  }
  auto url = text_member(*entry, "url");
  auto signature = text_member(*entry, "signature");
  if (!url || !signature) return fail("更新清单格式不对");
  UpdateOffer offer{*version, text_member(document, "notes"), std::move(*url), std::move(*signature), {}};
  offer.document = std::move(document);
  return offer;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
  if (config.endpoints.empty()) return fail("检查更新：没有更新地址");
  const HttpClient client(HttpTimeouts{config.timeout, config.timeout, std::nullopt});
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    HttpRequest request;
    request.url = fill_endpoint(endpoint, config);
    request.headers = {{"Accept", "application/json"}};
    request.max_body = kMaxDocumentBytes;
    const auto response = client.send(request);
    if (!response) {
      last_error = network_error_text(response.error()).text;
      continue;
    }
    if (response->status == 204) return std::optional<UpdateOffer>();
    if (!response->ok()) {
      last_error = fmt::format("服务器回了 {}", response->status);
      continue;
    }
    auto offer = read_update_document(response->body, config);
    if (offer) return offer;
    last_error = offer.error();
  }
  return fail(fmt::format("检查更新：{}", last_error));
}

}  // namespace zevo
