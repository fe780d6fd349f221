#include "testing/recording_host.h"

namespace zevo::testing {

void RecordingHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

Status RecordingHost::copy_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!clipboard_error_.empty()) return fail(clipboard_error_);
  clipboard_.push_back(text);
  return {};
}

Status RecordingHost::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return {};
}

Result<std::optional<std::string>> RecordingHost::pick_file(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(dialog);
  return picked_;
}

void RecordingHost::set_picked(Result<std::optional<std::string>> answer) {
  std::lock_guard lock(mutex_);
  picked_ = std::move(answer);
}

std::vector<FileDialog> RecordingHost::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

bool RecordingHost::has_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  return views_.contains(label);
}

Status RecordingHost::navigate_view(std::string_view label, const std::string& url) {
  std::lock_guard lock(mutex_);
  view_ops_.push_back("navigate " + std::string(label) + " " + url);
  return {};
}

void RecordingHost::hide_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  view_ops_.push_back("hide " + std::string(label));
}

void RecordingHost::close_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  view_ops_.push_back("close " + std::string(label));
  if (auto it = views_.find(label); it != views_.end()) views_.erase(it);
}

Status RecordingHost::blank_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  view_ops_.push_back("blank " + std::string(label));
  return {};
}

Status RecordingHost::reset_site_session() {
  std::lock_guard lock(mutex_);
  view_ops_.push_back("reset");
  return {};
}

void RecordingHost::set_tray_balance(const std::string& text) {
  std::lock_guard lock(mutex_);
  tray_texts_.push_back(text);
}

void RecordingHost::exit_app(int code) {
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
}

void RecordingHost::add_view(std::string label) {
  std::lock_guard lock(mutex_);
  views_.insert(std::move(label));
}

void RecordingHost::fail_clipboard(std::string text) {
  std::lock_guard lock(mutex_);
  clipboard_error_ = std::move(text);
}

std::vector<std::pair<std::string, Json>> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<std::string> RecordingHost::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}
std::vector<std::string> RecordingHost::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::vector<std::string> RecordingHost::view_ops() const {
  std::lock_guard lock(mutex_);
  return view_ops_;
}
std::vector<std::string> RecordingHost::tray_texts() const {
  std::lock_guard lock(mutex_);
  return tray_texts_;
}
std::vector<int> RecordingHost::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

}  // namespace zevo::testing
