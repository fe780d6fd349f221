#include "market/commands.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "app/switches.h"
#include "core/json_limited.h"
#include "market/pricing.h"
#include "modelstatus/status_fetch.h"
#include "net/bridge.h"
#include "net/http_fetch.h"
#include "net/tools_in_use.h"
#include "rules/load.h"
#include "rules/lookup.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxPricingBytes = 2 * 1024 * 1024;

}  // namespace

Result<Json> market_load(App& app) {
  const Rules rules = load_rules(app).rules;
  Json doc;
  std::string own;
  if (dev_token_file()) {
    auto text = http_get_text(service_origin(rules) + "/api/pricing", kMaxPricingBytes);
    if (!text) return fail("offline");
    doc = parse_json_limited(*text);
    if (doc.is_discarded()) return fail("bad_pricing");
  } else {
    auto answer = bridge_call(app, "pricing", Json::object(), 30s);
    if (!answer) return fail(answer.error());
    doc = std::move(*answer);
    if (doc.is_object() && doc.contains("own") && doc["own"].is_string()) own = doc["own"].get<std::string>();
  }
  PriceList list = build_price_list(doc, std::move(own), relay_running.load());
  Json out = Json::object();
  out["groups"] = std::move(list.groups);
  out["own"] = std::move(list.own);
  out["items"] = std::move(list.items);
  out["status"] = model_status_map(list.names);
  out["using"] = models_in_use(rules);
  out["effort"] = codex_effort();
  return out;
}

void register_market_commands(CommandTable& table) {
  table.add(Command{"market_load", CommandKind::Task, {},
                    [](App& app, const Args&, const CallContext&) { return market_load(app); }});
}

}  // namespace zevo
