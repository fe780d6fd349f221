#include "net/json_fields.h"

#include <nlohmann/json.hpp>

namespace zevo {

std::optional<std::string> json_id_string(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("id");
  if (it == value.end()) return std::nullopt;
  return json_string(*it);
}

std::optional<std::string> json_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string_view> json_text_or_name(const Json& value) {
  if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("name");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

}  // namespace zevo
