/*
 * Keeps commands in buckets by name length and reads checked arguments out of a JSON object. The
 * required getters throw on a missing key, and a value of the wrong type throws in the typed ones,
 * so they depend on the router's check; the opt_ getters turn a missing key into nullopt.
 */
#include "app/command_table.h"

namespace zevo {

std::string Args::text(std::string_view key) const { return values_.at(std::string(key)).get<std::string>(); }
bool Args::boolean(std::string_view key) const { return values_.at(std::string(key)).get<bool>(); }
double Args::number(std::string_view key) const { return values_.at(std::string(key)).get<double>(); }
std::uint64_t Args::unsigned_int(std::string_view key) const {
  return values_.at(std::string(key)).get<std::uint64_t>();
}
const Json& Args::value(std::string_view key) const { return values_.at(std::string(key)); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  auto it = values_.find(std::string(key));
  if (it == values_.end()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<bool> Args::opt_boolean(std::string_view key) const {
  auto it = values_.find(std::string(key));
  if (it == values_.end()) return std::nullopt;
  return it->get<bool>();
}
std::optional<Json> Args::opt_value(std::string_view key) const {
  auto it = values_.find(std::string(key));
  if (it == values_.end()) return std::nullopt;
  return *it;
}

// A second command with the same name is kept but find returns the one added first.
void CommandTable::add(Command command) {
  by_length_[command.name.size()].push_back(std::move(command));
}

// The pointer refers into a bucket's vector, so adding another command of the same name length can
// invalidate it.
const Command* CommandTable::find(std::string_view name) const {
  auto bucket = by_length_.find(name.size());
  if (bucket == by_length_.end()) return nullptr;
  for (const auto& c : bucket->second) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::size_t CommandTable::size() const {
  std::size_t n = 0;
  for (const auto& [len, cs] : by_length_) n += cs.size();
  return n;
}

}  // namespace zevo
