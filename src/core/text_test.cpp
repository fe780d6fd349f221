#include "core/text.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(Text, LossyUtf8ReplacesEachMalformedByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 中文", "plain 中文"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out) << in;
}

TEST(Text, ValidUtf8FindsABadByteInsideOrAfterALongAsciiRun) {
  const std::string ascii = "0123456789abcdef";  // two whole eight-byte words
  const std::vector<std::pair<std::string, bool>> cases = {
      {ascii, true},
      {ascii + "中文" + ascii + "x", true},
      {ascii + "\xFF", false},                   // in the tail after the words
      {ascii.substr(0, 3) + "\xFF" + ascii, false},  // inside a word
      {ascii + "\xE4\xB8" + ascii, false},         // cut short between runs
      {ascii + "\xC0\xAF", false},                // overlong
  };
  for (const auto& [in, ok] : cases) EXPECT_EQ(is_valid_utf8(in), ok) << in;
}

TEST(Text, FirstCharsCountsCharactersNotBytes) {
  EXPECT_EQ(first_chars("中文字符", 2), "中文");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("a😀b", 2), "a😀");
  EXPECT_EQ(first_chars("abc", 0), "");
}

}  // namespace
}  // namespace zevo
