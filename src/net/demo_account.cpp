/*
 * Builds the sample account's answers as fixed JSON in which only the caller's quota and clock
 * vary. Overview and session share one user object, so the name shown is the same in both.
 */
#include "net/demo_account.h"

#include <nlohmann/json.hpp>

namespace zevo {
namespace {

Json demo_user() { return {{"name", std::string(kDemoUserName)}, {"initial", "L"}}; }

}  // namespace

Json demo_overview(std::int64_t quota, std::int64_t now) {
  struct Row {
    std::int64_t ago, input, output, quota;
  };
  // Newest first, with ago in seconds before now: 600 becomes now - 600, ten minutes back.
  static constexpr Row kRecent[] = {
      {600, 18420, 1236, 40000}, {1860, 26105, 2010, 55000}, {3120, 11870, 864, 25000}, {11100, 21340, 1502, 45000}};
  Json recent = Json::array();
  for (const auto& r : kRecent) {
    recent.push_back({{"at", now - r.ago}, {"model", "gpt-6.2-sol"}, {"input", r.input}, {"output", r.output},
                      {"quota", r.quota}});
  }
  // 180000 is both today_quota and the last week entry, and the recent rows add up to 165000,
  // within it; change them together.
  return {{"logged_in", true},
          {"demo", true},
          {"user", demo_user()},
          {"quota", quota},
          {"today_quota", 180000},
          {"today_count", 18},
          {"week", {55000, 100000, 45000, 160000, 90000, 205000, 180000}},
          {"recent", std::move(recent)}};
}

Json demo_balance(std::int64_t quota) { return {{"logged_in", true}, {"quota", quota}}; }

Json demo_session() { return {{"logged_in", true}, {"user", demo_user()}, {"demo", true}}; }

}  // namespace zevo
