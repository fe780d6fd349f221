// command_router: the single handler of every invocation from a page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/command_table.h"

namespace zevo {

struct Invocation {
  std::string name;
  std::optional<Json> args;  // none when the page sent raw bytes
  std::string view;          // label of the calling view
  Reply reply;               // answered exactly once
};

// Takes the arguments, runs the command by its kind and answers. Returns false
// (and leaves the reply unanswered) when the name is not in the table.
bool command_router(App& app, Invocation inv);

// command_router, answering "Command {} not found" for an unknown name.
void dispatch(App& app, Invocation inv);

// Checks and converts a command's arguments; the refusal text on failure.
Result<Args> take_args(const Command& command, const std::optional<Json>& args);

}  // namespace zevo
