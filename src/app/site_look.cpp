#include "app/site_look.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"

namespace zevo {

struct SiteLook {
  std::uint64_t seq = 0;  // 0 until the main page first shows the site page
  Json look;              // {theme, look}
  std::deque<Reply> waiting;  // oldest first
};

namespace {

// A document waits with one ask at a time; the asks of documents the view has
// since replaced are let go, oldest first, when room is needed.
constexpr std::size_t kWaiting = 4;

Json answer_of(const SiteLook& s) {
  Json out = s.look;
  out["seq"] = s.seq;
  return out;
}

template <class F>
decltype(auto) with_look(App& app, F&& fn) {
  return app.state.site_look.with([&](std::shared_ptr<SiteLook>& look) -> decltype(auto) {
    if (!look) look = std::make_shared<SiteLook>();
    return std::forward<F>(fn)(*look);
  });
}

void ask(App& app, const Args& args, const CallContext&, Reply reply) {
  const std::optional<Json> seen = args.opt_value("seen");
  std::optional<Json> now;
  Reply dropped;
  with_look(app, [&](SiteLook& s) {
    if (s.seq != 0 && !(seen && seen->is_number_integer() && seen->get<std::uint64_t>() == s.seq)) {
      now = answer_of(s);
      return;
    }
    s.waiting.push_back(std::move(reply));
    if (s.waiting.size() > kWaiting) {
      dropped = std::move(s.waiting.front());
      s.waiting.pop_front();
    }
  });
  if (now) reply(std::move(*now));
  if (dropped) dropped(fail("replaced"));
}

}  // namespace

void set_site_look(App& app, std::string_view theme, const std::optional<Json>& look) {
  Json wanted{{"theme", std::string(theme)}, {"look", look.value_or(Json(nullptr))}};
  Json answer;
  std::deque<Reply> waiting;
  with_look(app, [&](SiteLook& s) {
    if (s.seq != 0 && s.look == wanted) return;
    s.look = std::move(wanted);
    ++s.seq;
    answer = answer_of(s);
    waiting.swap(s.waiting);
  });
  for (auto& reply : waiting) reply(answer);
}

void register_site_look_commands(CommandTable& table) {
  Command command{"site_look", CommandKind::Held, {{"seen", ArgType::OptValue}}, nullptr};
  command.held = ask;
  table.add(std::move(command));
}

}  // namespace zevo
