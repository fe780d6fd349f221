// GtkHost: the Host of the running app, backed by the GTK main loop and the
// shell's web views.
#pragma once

#include "app/host.h"

namespace zevo {

class GtkHost final : public Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override;
  Status copy_text(const std::string& text) override;
  Status open_url(const std::string& url) override;
  Status eval_in_view(std::string_view label, const std::string& script) override;
};

}  // namespace zevo
