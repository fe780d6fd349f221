// A fixed minisign key for the fuzz targets and their seeds: signs data the
// way the service does (base64 of the whole signature file) without running
// the minisign tool for every input.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace zevo::fuzz {

class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed;
    seed.fill(0x5a);
    crypto_sign_seed_keypair(pk_.data(), sk_.data(), seed.data());
  }
  // Base64 of the public-key file.
  std::string public_key() const {
    return base64("untrusted comment: fuzz key\n" + base64("Ed" + std::string(kKeyId) + bytes(pk_)) + "\n");
  }
  // Base64 of the signature file; prehashed ("ED") or over the data itself ("Ed").
  std::string sign(std::string_view data, std::string_view comment, bool prehashed = true) const {
    std::string message(data);
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
      crypto_generichash(hash.data(), hash.size(), as_bytes(data), data.size(), nullptr, 0);
      message = bytes(hash);
    }
    std::string sig = detached(message);
    std::string global = detached(sig + std::string(comment));
    return base64("untrusted comment: fuzz\n" + base64(std::string(prehashed ? "ED" : "Ed") + std::string(kKeyId) + sig) +
                  "\ntrusted comment: " + std::string(comment) + "\n" + base64(global) + "\n");
  }

  static std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), as_bytes(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }

 private:
  static constexpr std::string_view kKeyId = "fuzzkey!";
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_;

  static const unsigned char* as_bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
  template <class A>
  static std::string bytes(const A& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), a.size());
  }
  std::string detached(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> sig;
    crypto_sign_detached(sig.data(), nullptr, as_bytes(message), message.size(), sk_.data());
    return bytes(sig);
  }
};

}  // namespace zevo::fuzz
