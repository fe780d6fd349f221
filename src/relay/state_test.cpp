/*
 * Checks that upstream_error_text answers timeouts and connection failures with fixed words
 * whatever the detail says, and other failures with the repaired, shortened detail.
 */
#include "relay/state.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(UpstreamErrorText, KindFirstThenTheClientsWordsCutByCharacters) {
  // Each of these characters takes three bytes, so the expected cut keeps 360 of 600 bytes; a cut
  // at 120 bytes would keep only 40 characters.
  std::string chinese;
  for (int i = 0; i < 200; ++i) chinese += "断";
  struct Case {
    TransportFailure failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{TransportError::Timeout, "Operation timed out after 10000 milliseconds"}, "超时"},
      {{TransportError::Connect, "Failed to connect to 127.0.0.1 port 9"}, "网络连不上"},
      {{TransportError::Other, std::string(200, 'x')}, std::string(120, 'x')},
      {{TransportError::Other, chinese}, chinese.substr(0, 120 * 3)},
      {{TransportError::Other, "bad \xff byte"}, "bad \xef\xbf\xbd byte"},
      {{TransportError::Other, ""}, "请求失败"},
  };
  for (const auto& c : cases) EXPECT_EQ(upstream_error_text(c.failure), c.text) << c.failure.detail;
}

}  // namespace
}  // namespace zevo
