#include "platform/managed_prefs.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zevo {
namespace {

using Keys = std::optional<std::vector<std::string>>;

// A binary list of one dictionary {key: true}; the key object is given raw.
std::string one_key_plist(const std::string& key_object) {
  std::string out = "bplist00";
  const std::string objects[] = {std::string("\xD1\x01\x02", 3), key_object, "\x09"};
  std::string table;
  for (const auto& o : objects) {
    table += static_cast<char>(out.size());
    out += o;
  }
  const auto table_at = static_cast<char>(out.size());
  out += table;
  out += std::string(6, '\0') + "\x01\x01";
  out += std::string(7, '\0') + "\x03" + std::string(8, '\0') + std::string(7, '\0') + table_at;
  return out;
}

std::string utf16_key(std::u16string_view text) {
  std::string out;
  if (text.size() < 15) {
    out += static_cast<char>(0x60 | text.size());
  } else {
    out += "\x6F\x10";
    out += static_cast<char>(text.size());
  }
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

TEST(ManagedPrefs, BinaryTextWithNulIsRefusedInsteadOfAborting) {
  testing::TempDir dir;
  struct Case {
    std::string name, bytes;
    Keys keys;
  };
  std::string bad_table = one_key_plist("\x51" "a");
  bad_table[bad_table.size() - 32 + 8 + 7] = 9;  // more objects than the table holds
  for (const auto& c : {
           Case{"ascii", one_key_plist("\x52" "ab"), Keys{{"ab"}}},
           Case{"utf16", one_key_plist(utf16_key(u"中文")), Keys{{"中文"}}},
           Case{"utf16 nul", one_key_plist(utf16_key(std::u16string(u"a\0b", 3))), std::nullopt},
           Case{"long utf16 nul", one_key_plist(utf16_key(std::u16string(u"inferenceProvider\0", 18))), std::nullopt},
           Case{"table past the end", bad_table, std::nullopt},
           Case{"trailer only", "bplist00", std::nullopt},
       }) {
    testing::write_file(dir / "p.plist", c.bytes);
    EXPECT_EQ(plist_dict_keys(dir / "p.plist"), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace zevo
