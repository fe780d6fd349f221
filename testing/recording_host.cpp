#include "testing/recording_host.h"

namespace zevo::testing {

void RecordingHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

Status RecordingHost::copy_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  clipboard_.push_back(text);
  return {};
}

Status RecordingHost::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return {};
}

Status RecordingHost::eval_in_view(std::string_view label, const std::string& script) {
  std::lock_guard lock(mutex_);
  scripts_.emplace_back(std::string(label), script);
  return {};
}

std::vector<std::pair<std::string, Json>> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<std::pair<std::string, std::string>> RecordingHost::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}
std::vector<std::string> RecordingHost::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}
std::vector<std::string> RecordingHost::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace zevo::testing
