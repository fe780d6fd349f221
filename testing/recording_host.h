// RecordingHost: a Host for tests that records events, scripts, clipboard
// texts and opened addresses, and runs main-thread closures at once.
#pragma once

#include <mutex>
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
  Status eval_in_view(std::string_view label, const std::string& script) override;

  std::vector<std::pair<std::string, Json>> events() const;
  std::vector<std::pair<std::string, std::string>> scripts() const;
  std::vector<std::string> clipboard() const;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::pair<std::string, std::string>> scripts_;
  std::vector<std::string> clipboard_;
  std::vector<std::string> opened_;
};

}  // namespace zevo::testing
