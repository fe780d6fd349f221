// The table of commands that pages invoke: name, how it runs, its typed
// arguments and its body. Modules add their commands through
// register_*_commands(CommandTable&) (see app/commands.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

enum class CommandKind {
  Inline,  // answered inside the router
  Sync,    // body runs on the thread that delivers invocations (main)
  Task,    // body runs on the worker pool; the answer comes when it ends
  Held,    // held body runs like Sync and keeps the reply to answer later
};

enum class ArgType { Text, Boolean, Number, Unsigned, Value, OptText, OptBoolean, OptValue };

struct ArgSpec {
  std::string key;
  ArgType type;
};

// Arguments after the router has checked them; getters never fail for keys
// the command declared with the matching type.
class Args {
 public:
  explicit Args(Json values) : values_(std::move(values)) {}
  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double number(std::string_view key) const;
  std::uint64_t unsigned_int(std::string_view key) const;
  const Json& value(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  std::optional<Json> opt_value(std::string_view key) const;

 private:
  Json values_;  // object; an optional argument that is none is absent
};

// Who invoked: the label of the calling view ("main", "site", "bridge").
struct CallContext {
  std::string view;
};

using CommandBody = std::function<Result<Json>(App&, const Args&, const CallContext&)>;

// Answers an invocation; called exactly once, from any thread.
using Reply = std::function<void(Result<Json>)>;
using HeldBody = std::function<void(App&, const Args&, const CallContext&, Reply)>;

struct Command {
  std::string name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandBody body;
  HeldBody held = {};  // instead of body, for CommandKind::Held
};

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive match: first by length, then by bytes.
  const Command* find(std::string_view name) const;
  std::size_t size() const;

 private:
  std::map<std::size_t, std::vector<Command>> by_length_;
};

}  // namespace zevo
