// GtkHost: the Host of the running app, backed by the GTK main loop and the
// shell's web views.
#pragma once

#include <atomic>

#include "app/host.h"

namespace zevo {

class GtkHost final : public Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override;
  Status copy_text(const std::string& text) override;
  Status open_url(const std::string& url) override;
  Result<std::optional<std::string>> pick_file(const FileDialog& dialog) override;
  bool has_view(std::string_view label) override;
  Status navigate_view(std::string_view label, const std::string& url) override;
  void hide_view(std::string_view label) override;
  void close_view(std::string_view label) override;
  Status blank_view(std::string_view label) override;
  Status reset_site_session() override;
  void set_tray_balance(const std::string& text) override;
  void exit_app(int code) override;

  // The code the last exit_app asked for; 0 without one.
  int exit_code() const { return exit_code_.load(); }

 private:
  std::atomic<int> exit_code_{0};
};

}  // namespace zevo
