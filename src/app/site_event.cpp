/*
 * Relays reports of the site page's script to the main page as events, and opens a link in it only
 * on the strength of a user's press. The press is a single time shared by the whole process:
 * noting sets it, a new document clears it, and taking it reads and clears it in one step.
 */
#include "app/site_event.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "app/dev_folder.h"
#include "app/events.h"
#include "app/host.h"
#include "app/manifest.h"
#include "core/locked.h"

namespace zevo {
namespace {

// A missing key, or data that is no object, gives null, so an event has its keys whatever the page
// sent.
Json field(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  return it == data.end() ? Json(nullptr) : *it;
}

using Clock = std::chrono::steady_clock;

// Like a browser's transient user activation.
constexpr auto kOpenAfterPress = std::chrono::seconds(5);

// The user's last press in the site view, until an "open" uses it.
Locked<std::optional<Clock::time_point>> site_press;

}  // namespace

bool take_site_press() {
  const auto now = Clock::now();
  // Reading and clearing under one lock keeps two callers from using the same press. A stale press
  // is cleared too: with the limit at 5 seconds, one 6 seconds old gives false and is gone.
  return site_press.with([&](auto& at) {
    const bool recent = at && now - *at <= kOpenAfterPress;
    at.reset();
    return recent;
  });
}

void note_site_press(Clock::time_point at) { site_press.set(at); }

void forget_site_press() { site_press.set(std::nullopt); }

void site_event(App& app, std::string_view view, std::string_view kind, const Json& data) {
  if (view != "site") return;
  Host* host = app.host();
  if (kind == "open") {
    Json url = field(data, "url");
    if (host && url.is_string()) {
      const auto& text = url.get_ref<const std::string&>();
      // take_site_press comes last because it uses the press up; an address refused by the earlier
      // checks leaves it in place.
      if (text.starts_with("https://") && url_origin(text) && take_site_press()) (void)host->open_url(text);
    }
  } else if (kind == "route") {
    emit_to_main(app, "site-route", Json{{"path", field(data, "path")}, {"page", field(data, "page")}});
  } else if (kind == "shown") {
    emit_to_main(app, "site-shown", Json{{"page", field(data, "page")}});
  } else if (kind == "dialog") {
    emit_to_main(app, "site-dialog", Json{{"open", field(data, "open")}});
  } else if (kind == "no_email") {
    emit_to_main(app, "site-no-email", Json{{"on", field(data, "on")}});
  } else if (kind == "debug") {
    // Invalid UTF-8 is replaced, as dump() would otherwise throw on it.
    if (auto dir = dev_dir()) (void)append_private_file(*dir / "site-debug.log", data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  }
}

void register_site_commands(CommandTable& table) {
  table.add({"site_event", CommandKind::Sync, {{"kind", ArgType::Text}, {"data", ArgType::Value}},
             [](App& app, const Args& args, const CallContext& ctx) -> Result<Json> {
               // The view comes from the call's context and not from the arguments, so the page's
               // data cannot choose it.
               site_event(app, ctx.view, args.text("kind"), args.value("data"));
               return Json(nullptr);
             }});
}

}  // namespace zevo
