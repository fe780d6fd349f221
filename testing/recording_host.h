// RecordingHost: a Host for tests that records events, clipboard
// texts, opened addresses, view operations, tray texts and exit requests,
// and runs main-thread closures at once. Views exist only when a test adds them.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host.h"

namespace zevo::testing {

class RecordingHost : public Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override { fn(); }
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

  // Test set-up.
  void add_view(std::string label);
  // What the next file dialogs answer (default: closed without a choice).
  void set_picked(Result<std::optional<std::string>> answer);
  // The next clipboard writes fail with this text.
  void fail_clipboard(std::string text);

  std::vector<std::pair<std::string, Json>> events() const;
  std::vector<std::string> clipboard() const;
  std::vector<std::string> opened() const;
  // The file dialogs shown.
  std::vector<FileDialog> dialogs() const;
  // View operations in order: "navigate <label> <url>", "hide <label>",
  // "close <label>", "blank <label>", and "reset" for the site session.
  std::vector<std::string> view_ops() const;
  std::vector<std::string> tray_texts() const;
  std::vector<int> exit_codes() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> views_;
  std::string clipboard_error_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::string> clipboard_;
  std::vector<std::string> opened_;
  Result<std::optional<std::string>> picked_{std::nullopt};
  std::vector<FileDialog> dialogs_;
  std::vector<std::string> view_ops_;
  std::vector<std::string> tray_texts_;
  std::vector<int> exit_codes_;
};

}  // namespace zevo::testing
