/*
 * Feeds hand-cut chunks through Utf8Repair and SseSplitter and compares what comes out with the
 * text or events the whole stream stands for. The helpers repaired and events each push a list of
 * chunks into one fresh object and gather its output, so a case is just chunks and an expected
 * result. Many cuts fall inside a character, a separator or a data line, where state has to
 * survive from one call to the next.
 */
#include "relay/sse_split.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

std::string repaired(const std::vector<std::string>& chunks) {
  Utf8Repair r;
  std::string out;
  for (const auto& c : chunks) r.push(c, out);
  return out;
}

TEST(Utf8Repair, CompletesSplitCharactersAndReplacesBadBytes) {
  const std::string emoji = "\xF0\x9F\x8C\x8F";  // 🌏
  // Cuts 0 and 4 leave the four-byte character whole in one chunk; cuts 1 to 3 split it.
  for (std::size_t cut = 0; cut <= emoji.size(); ++cut) {
    EXPECT_EQ(repaired({"a" + emoji.substr(0, cut), emoji.substr(cut) + "b"}), "a" + emoji + "b") << cut;
  }
  EXPECT_EQ(repaired({"\xE4", "\xB8", "\xAD"}), "中");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\x80x", "\uFFFDx"},
      {"\xC0\x80", "\uFFFD\uFFFD"},                // overlong form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},      // surrogate
      {"\xE4\xB8x", "\uFFFDx"},                    // cut short, then ASCII
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(repaired({c.in}), c.out) << c.in;
  // The same faults behind and before ASCII runs of every length around a word.
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::string pad(n, 'x');
    EXPECT_EQ(repaired({pad + "\xFF" + pad}), pad + "\uFFFD" + pad) << n;
    EXPECT_EQ(repaired({pad + "\xE4\xB8", "\xAD" + pad}), pad + "中" + pad) << n;
    // With n = 0 the input would end inside the character, so its two bytes would be held back and
    // no U+FFFD would appear.
    if (n > 0) {
      EXPECT_EQ(repaired({pad + "\xE4\xB8" + pad}), pad + "\uFFFD" + pad) << n;
    }
  }
  Utf8Repair r;
  std::string out;
  r.push("ok\xE4\xB8", out);
  EXPECT_EQ(out, "ok");
  EXPECT_EQ(r.pending(), 2u);
}

std::vector<std::string> events(const std::vector<std::string>& chunks) {
  SseSplitter s;
  std::vector<std::string> out;
  std::string_view data;
  for (const auto& c : chunks) {
    // Drained after each chunk; emplace_back copies the text because the view dies at the next
    // call.
    s.append(c);
    while (s.next_data(data)) out.emplace_back(data);
  }
  return out;
}

TEST(SseSplitter, CutsAtWhicheverBlankLineComesFirst) {
  using V = std::vector<std::string>;
  EXPECT_EQ(events({"data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\n\n"}), (V{R"({"a":1})", R"({"b":2})"}));
  EXPECT_EQ(events({"data: {\"a\":1}\n\ndata: {\"b\":2}\r\n\r\n"}), (V{R"({"a":1})", R"({"b":2})"}));
  EXPECT_EQ(events({"data: {\"a\":", "1}\n", "\n"}), (V{R"({"a":1})"}));
  // The first chunk ends one byte short of the separator, so the search must find it across the
  // join.
  EXPECT_EQ(events({"data: {\"a\":1}\r\n\r", "\n"}), (V{R"({"a":1})"}));
  EXPECT_EQ(events({"data:{\"a\":\ndata:   1}\n\n"}), (V{"{\"a\":\n1}"}));
  // An event without data and a padded [DONE] are both skipped, while "nope" comes out although it
  // is not JSON.
  EXPECT_EQ(events({"event: ping\nid: 3\n: note\n\ndata:  [DONE] \n\ndata: nope\n\ndata: 7\n\n"}), (V{"nope", "7"}));
  EXPECT_EQ(events({"data: {\"a\":1}\n"}), V{});  // no blank line yet
}

}  // namespace
}  // namespace zevo
