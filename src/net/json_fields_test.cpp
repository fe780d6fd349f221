#include "net/json_fields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zevo {
namespace {

TEST(JsonFields, TakeOnlyStrings) {
  EXPECT_EQ(json_id_string(Json::parse(R"({"id":"gpt-6"})")), "gpt-6");
  EXPECT_EQ(json_id_string(Json::parse(R"({"id":5})")), std::nullopt);
  EXPECT_EQ(json_id_string(Json::parse(R"(["id"])")), std::nullopt);
  EXPECT_EQ(json_string(Json("a")), "a");
  EXPECT_EQ(json_string(Json(1)), std::nullopt);
  EXPECT_EQ(json_text_or_name(Json::parse(R"({"name":"x"})")), "x");
  EXPECT_EQ(json_text_or_name(Json::parse(R"({"name":5})")), std::nullopt);
  EXPECT_EQ(json_text_or_name(Json::parse(R"(["x"])")), std::nullopt);
  EXPECT_EQ(json_text_or_name(Json("y")), "y");
}

}  // namespace
}  // namespace zevo
