#include "rules/signature.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include "testing/minisign_fixture.h"

namespace zevo {
namespace {

using testing::MinisignKey;
using testing::base64;

std::string message(const Status& s) {
  return s ? "" : s.error();
}

TEST(RulesSignature, RealMinisignSignaturesVerifyAndChangesDoNot) {
  MinisignKey key;
  MinisignKey other;
  if (!key.ok() || !other.ok()) GTEST_SKIP() << "minisign is not installed";
  const std::string data = R"({"format": 1})";

  for (bool legacy : {false, true}) {
    const std::string sig = key.sign(data, legacy);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(message(verify_rules_signature(data, sig, key.public_key())), "") << legacy;
    EXPECT_EQ(message(verify_rules_signature(data, "  " + sig + "\n", key.public_key())), "") << legacy;
    EXPECT_EQ(message(verify_rules_signature(data + " ", sig, key.public_key())), "签名对不上") << legacy;
    EXPECT_EQ(message(verify_rules_signature(data, sig, other.public_key())), "签名对不上") << legacy;
    EXPECT_EQ(message(verify_rules_signature(data, other.sign(data, legacy), key.public_key())), "签名对不上") << legacy;
  }
}

TEST(RulesSignature, TrustedCommentIsCovered) {
  MinisignKey key;
  if (!key.ok()) GTEST_SKIP() << "minisign is not installed";
  const std::string data = "rules";
  // Re-encode the signature file with its trusted comment changed.
  const std::string sig = key.sign(data, false, "version 2");
  std::string decoded(sig.size(), '\0');
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), sig.data(), sig.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  const auto at = decoded.find("version 2");
  ASSERT_NE(at, std::string::npos);
  decoded.replace(at, 9, "version 9");
  EXPECT_EQ(message(verify_rules_signature(data, base64(decoded), key.public_key())), "签名对不上");
}

TEST(RulesSignature, UnreadableKeyOrSignature) {
  MinisignKey key;
  if (!key.ok()) GTEST_SKIP() << "minisign is not installed";
  const std::string sig = key.sign("x");
  EXPECT_EQ(message(verify_rules_signature("x", sig, "not base64!")), "公钥不对");
  EXPECT_EQ(message(verify_rules_signature("x", sig, base64("one line only\n"))), "公钥不对");
  EXPECT_EQ(message(verify_rules_signature("x", sig, base64("c\n" + base64(std::string(42, 'x')) + "\n"))), "公钥不对");
  EXPECT_EQ(message(verify_rules_signature("x", "", key.public_key())), "签名不对");
  EXPECT_EQ(message(verify_rules_signature("x", base64("a\nb\nc\nd\n"), key.public_key())), "签名不对");
  EXPECT_EQ(message(verify_rules_signature("x", base64("\xff\xfe"), key.public_key())), "签名不对");
}

}  // namespace
}  // namespace zevo
