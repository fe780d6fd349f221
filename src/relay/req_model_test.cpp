/*
 * Runs request_model over small bodies to show which "model" counts and where reading stops. The
 * history text holds an escaped "model" inside a string, which must not be taken for the key. One
 * body breaks off into invalid JSON after the model and still gives it, since nothing past that
 * point is read.
 */
#include "relay/req_model.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(RequestModel, FirstTopLevelStringModelOnly) {
  const std::string history = R"("input":[{"role":"user","content":[{"type":"input_text","text":"{\"model\":\"x\"}"}]}])";
  struct Case {
    std::string body;
    std::optional<std::string> model;
  } cases[] = {
      {R"({"model":"claude-sonnet-4-6","stream":true})", "claude-sonnet-4-6"},
      {"{" + history + R"(,"tools":[],"model":"gpt-5"})", "gpt-5"},
      {R"({"model":"claude-x", this is no longer JSON)", "claude-x"},
      {R"({"meta":{"model":"claude-x"},"model":"gpt-5"})", "gpt-5"},
      {R"({"model":"gpt-5","model":"claude-x"})", "gpt-5"},
      {"{" + history + "}", std::nullopt},
      {R"({"model":{"name":"claude-x"}})", std::nullopt},
      {R"({"model":["claude-x"]})", std::nullopt},
      {R"({"model":7})", std::nullopt},
      {R"([{"model":"claude-x"}])", std::nullopt},
      {R"("claude-x")", std::nullopt},
      {R"({"input":"hi", "model")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(request_model(c.body), c.model) << c.body;
}

}  // namespace
}  // namespace zevo
