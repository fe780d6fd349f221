#include "testing/invoke.h"

#include <future>

#include <nlohmann/json.hpp>

namespace zevo::testing {

Result<Json> invoke(App& app, std::string name, Json args) {
  std::promise<Result<Json>> answer;
  auto done = answer.get_future();
  dispatch(app, Invocation{std::move(name), std::move(args), "main",
                           [&answer](Result<Json> r) { answer.set_value(std::move(r)); }});
  return done.get();
}

}  // namespace zevo::testing
