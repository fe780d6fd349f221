#include "testing/invoke.h"

#include <future>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zevo::testing {

Result<Json> invoke(App& app, std::string name, Json args, std::chrono::milliseconds limit) {
  // Shared with the reply: an answer that comes after the limit still has somewhere to go.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto done = answer->get_future();
  std::string command = name;
  dispatch(app, Invocation{std::move(name), std::move(args), "main",
                           [answer](Result<Json> r) { answer->set_value(std::move(r)); }});
  if (done.wait_for(limit) != std::future_status::ready)
    return fail(fmt::format("command {} did not answer within {} ms", command, limit.count()));
  return done.get();
}

}  // namespace zevo::testing
