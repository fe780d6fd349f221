// The service's pricing document turned into flat price rows, tier prices and
// key groups that the price page shows without knowing the billing rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace zevo {

struct PriceRow {
  std::optional<double> per_call, input, output, cache_read, cache_write;
  std::string name;
  std::string vendor;
  std::vector<std::string> groups;
  std::vector<std::string> tools;  // "codex", "claude_code"
  bool long_context = false;       // "long": further tiers follow the first
};

struct TierPrices {
  std::optional<double> cache_read, cache_write;
  double input = 0;
  double output = 0;
  bool more = false;
};

struct PriceGroup {
  std::string id;
  std::string desc;
  double ratio = 1.0;
};

using VendorNames = std::unordered_map<std::int64_t, std::string>;

// A finite number from a JSON number or a numeric text (trimmed).
std::optional<double> json_number(const Json& value);
// A decimal floating-point text ("-1.5e3"); nothing else, no blanks.
std::optional<double> parse_decimal(std::string_view text);

// The first tier of "tier(cond,p*3+c*15+...)"; more when another tier follows.
std::optional<TierPrices> parse_tier_expr(std::string_view expr);

VendorNames vendor_names(const Json& vendors);
std::optional<PriceRow> parse_pricing_row(const VendorNames& vendors, bool relay_running, const Json& row);
// Tagged rows first, then vendor, then name.
void sort_price_rows(std::vector<PriceRow>& rows);

// The groups of "usable_group" with their ratios; the single "default" group
// when none is usable. Ordered: own first, then ratio, then id.
std::vector<PriceGroup> price_groups(const Json& usable_group, const Json& group_ratio, std::string_view own);

// One row as the page reads it; "tools" is written by put_tools_field.
Json price_row_json(const PriceRow& row);
void put_tools_field(Json& object, const std::vector<std::string>& tools);

// The parts of the market_load answer that come from the document alone:
// {"groups", "own", "items"} and the item names in order.
struct PriceList {
  Json groups;
  std::string own;
  Json items;
  std::vector<std::string> names;
};
PriceList build_price_list(const Json& doc, std::string own, bool relay_running);

}  // namespace zevo
