/*
 * Compares the writer byte for byte with the library's dump under the same settings. One test
 * takes fixed values at the edges, such as integer limits, negative zero, escapes and malformed
 * UTF-8 in keys and values. The other builds random trees from a fixed seed, so a failure repeats
 * on the next run.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zevo {
namespace {

using namespace std::string_literals;

std::string library_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, WritesWhatTheLibraryWrites) {
  const std::vector<Json> values = {
      nullptr, true, false, 0, -1, 42u, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(), 0.0, -0.0, 1.5, 1e300, 0.1, -2.5e-7, 3.0,
      "", "plain", "\"quoted\" \\ / \b\f\n\r\t \x01\x1F\x7F", "中文 \xF0\x9F\x98\x80 é", "a\0b"s,
      // malformed UTF-8: the library's replacement characters
      "\xFF", "ok \xC3 then", "\xE4\xB8", "\xED\xA0\x80", "\xC0\x80 x \xF4\x90\x80\x80", "tail \xF0\x9F\x98",
      Json::array(), Json::object(), Json::array({1, "two", nullptr, Json::array(), Json::object()}),
      Json{{"b", 1}, {"a", {{"nested", Json::array({1.25, "x\n"})}}}, {"", ""}},
      Json{{"bad key \xFF", "bad value \xFE"}, {"中", Json::array({"\xC3"})}},
      Json::binary({1, 2, 3}),
  };
  for (const auto& value : values) {
    EXPECT_EQ(json_compact(value), library_text(value)) << library_text(value);
    // Text already in the string must survive, also when the writer takes back an opening quote or
    // a partly written string.
    std::string appended = "prefix ";
    append_json(appended, value);
    EXPECT_EQ(appended, "prefix " + library_text(value));
  }
  for (const std::string text : {"", "plain", "tab\there", "\xFF bad", "中文"}) {
    std::string out = "x";
    append_json_string(out, text);
    EXPECT_EQ(out, "x" + library_text(Json(text)));
  }
}

// Strings of random bytes, mostly plain, inside random trees.
TEST(JsonWriter, WritesWhatTheLibraryWritesForRandomValues) {
  std::mt19937 random(7);
  // Drawn byte by byte, the multi-byte sequences often come apart, which leads to the fallback for
  // malformed UTF-8.
  const std::string bytes = "ab \"\\\n\x01\x7F\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x80\xFF\xED\xA0"s;
  auto text = [&] {
    std::string s;
    for (std::size_t n = random() % 12; n > 0; --n) s += bytes[random() % bytes.size()];
    return s;
  };
  std::function<Json(int)> make = [&](int depth) -> Json {
    // Beyond depth 3 only the four leaf kinds are drawn, which ends the recursion.
    switch (depth > 3 ? random() % 4 : random() % 6) {
      case 0: return text();
      // The generator yields 0 to 4294967295, so subtracting 2147483648 gives integers of both
      // signs.
      case 1: return static_cast<std::int64_t>(random()) - (1LL << 31);
      case 2: return static_cast<double>(random()) / 1000.0;
      case 3: return random() % 2 == 0;
      case 4: {
        Json array = Json::array();
        for (std::size_t n = random() % 4; n > 0; --n) array.push_back(make(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        // A repeated key overwrites its earlier value, so the object may end up with fewer than n
        // members.
        for (std::size_t n = random() % 4; n > 0; --n) object[text()] = make(depth + 1);
        return object;
      }
    }
  };
  for (int i = 0; i < 2000; ++i) {
    Json value = make(0);
    ASSERT_EQ(json_compact(value), library_text(value));
  }
}

}  // namespace
}  // namespace zevo
