/*
 * Carries a page's call from its name to its answer. dispatch hands the call to command_router,
 * which finds the command and either runs it directly or posts it as a task; both ways go through
 * run_body. There take_args builds a fresh object of checked arguments before the command sees
 * anything, and a mismatch is answered without running it. Refusals travel as error results up to
 * the single place that replies.
 */
#include "app/router.h"

#include <fmt/format.h>
#include <memory>

#include "app/app.h"
#include "app/log.h"

namespace zevo {
namespace {

// The JSON reader's words for what it found, as in "invalid type: string \"x\"".
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // dump() adds the quotes and escapes, so the text 7 reads as string "7" and cannot be taken
    // for the integer `7`.
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// The converted value, or the mismatch description. Null for an optional
// argument is handled by the caller.
Result<Json> convert(const Json& v, ArgType type) {
  // The optional types share the checks of the required ones, since take_args has already skipped
  // their nulls.
  switch (type) {
    case ArgType::Text:
    case ArgType::OptText:
      if (v.is_string()) return v;
      return fail(invalid_type(v, "a string"));
    case ArgType::Boolean:
    case ArgType::OptBoolean:
      if (v.is_boolean()) return v;
      return fail(invalid_type(v, "a boolean"));
    case ArgType::Number:
      // Integers become doubles here, so 10 reaches the body as 10.0.
      if (v.is_number()) return Json(v.get<double>());
      return fail(invalid_type(v, "f64"));
    case ArgType::Unsigned:
      // This test comes first because is_number_integer() is true for unsigned values too, and
      // 18446744073709551615 read as int64 would turn into -1.
      if (v.is_number_unsigned()) return v;
      // A signed 7, as C++ code builds it, is accepted and stored as unsigned; -1 has the right
      // type but a wrong value, hence the other wording.
      if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) return Json(v.get<std::uint64_t>());
        return fail(fmt::format("invalid value: {}, expected u64", describe(v)));
      }
      return fail(invalid_type(v, "u64"));
    case ArgType::Value:
    case ArgType::OptValue:
      return v;
  }
  return fail("unknown argument type");
}

// An optional type left out of this list would be treated as required, and its absence refused.
bool is_optional(ArgType t) {
  return t == ArgType::OptText || t == ArgType::OptBoolean || t == ArgType::OptValue;
}

std::string refusal(const std::string& key, const std::string& command, const std::string& detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// A library throwing inside a body must not end the process: the call gets an
// error and the recent errors keep it. The exception's own text is left out,
// as it may quote what the library was reading.
Result<Json> guarded_body(App& app, const Command& cmd, const Args& args, const CallContext& ctx) {
  try {
    return cmd.body(app, args, ctx);
  } catch (...) {
    std::string text = fmt::format("{}：程序内部出错", cmd.name);
    log_error(app, text);
    return fail(std::move(text));
  }
}

void run_body(App& app, const Command& cmd, Invocation& inv) {
  auto args = take_args(cmd, inv.args);
  if (!args) {
    inv.reply(fail(args.error()));
    return;
  }
  // A Held command receives the reply itself and may keep it after this returns, as site_look does
  // until the look changes. For the other kinds the body's result is the answer.
  if (cmd.kind == CommandKind::Held) {
    cmd.held(app, *args, CallContext{inv.view}, std::move(inv.reply));
    return;
  }
  inv.reply(guarded_body(app, cmd, *args, CallContext{inv.view}));
}

}  // namespace

Result<Args> take_args(const Command& cmd, const std::optional<Json>& args) {
  Json out = Json::object();
  // Goes by the declared order, so the first bad argument in that order is the one reported.
  // Undeclared keys are ignored and do not reach the body.
  for (const auto& arg : cmd.args) {
    // Tested inside the loop, so a command without arguments also accepts a raw bytes payload.
    if (!args) {
      return fail(refusal(arg.key, cmd.name,
                          fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                      cmd.name, arg.key)));
    }
    const Json* found = nullptr;
    if (args->is_object()) {
      auto it = args->find(arg.key);
      if (it != args->end()) found = &*it;
    }
    if (!found) {
      // The key stays out of `out`, so the body cannot tell an absent optional argument from a
      // null one.
      if (is_optional(arg.type)) continue;
      return fail(refusal(arg.key, cmd.name, fmt::format("command {} missing required key {}", cmd.name, arg.key)));
    }
    if (found->is_null() && is_optional(arg.type)) continue;
    auto value = convert(*found, arg.type);
    if (!value) return fail(refusal(arg.key, cmd.name, value.error()));
    out[arg.key] = std::move(*value);
  }
  return Args(std::move(out));
}

bool command_router(App& app, Invocation inv) {
  const Command* cmd = app.commands.find(inv.name);
  if (!cmd) return false;
  if (cmd->kind != CommandKind::Task) {
    run_body(app, *cmd, inv);
    return true;
  }
  // The closure's call operator is const, while run_body moves the reply out of the Invocation;
  // the pointer keeps it modifiable and the closure copyable.
  auto shared = std::make_shared<Invocation>(std::move(inv));
  // The task holds `app` by reference and `cmd` as a plain pointer, so both must outlive it. The
  // true below means taken on, not finished.
  app.post([&app, cmd, shared] { run_body(app, *cmd, *shared); });
  return true;
}

void dispatch(App& app, Invocation inv) {
  // Copied before the move below, as `inv` can no longer supply them when the name turns out to be
  // unknown.
  Reply reply = inv.reply;
  std::string name = inv.name;
  if (!command_router(app, std::move(inv))) reply(fail(fmt::format("Command {} not found", name)));
}

}  // namespace zevo
