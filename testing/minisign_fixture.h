// A throwaway minisign key pair made with the real minisign tool, for tests
// that sign documents the way the service does (base64 of the .minisig file).
#pragma once

#include <filesystem>
#include <string>

namespace zevo::testing {

class MinisignKey {
 public:
  // Makes a key pair in a new temporary folder; ok() is false without minisign.
  MinisignKey();
  ~MinisignKey();
  bool ok() const { return !public_key_.empty(); }

  // Base64 of the public-key file (the form the app builds in).
  const std::string& public_key() const { return public_key_; }
  // Base64 of the signature file for data; legacy signs the data itself ("Ed"),
  // otherwise its BLAKE2b hash ("ED").
  std::string sign(const std::string& data, bool legacy = false, const std::string& comment = "zevo test") const;

 private:
  std::filesystem::path dir_;
  std::string public_key_;
};

// Base64 (standard, padded) of bytes.
std::string base64(const std::string& bytes);

}  // namespace zevo::testing
