#include "testing/minisign_fixture.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace zevo::testing {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shell_quote(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

MinisignKey::MinisignKey() {
  std::string pattern = (fs::temp_directory_path() / "zevo-minisign-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  const std::string command = fmt::format("minisign -G -W -p {} -s {} >/dev/null 2>&1", shell_quote((dir_ / "key.pub").string()),
                                          shell_quote((dir_ / "key.sec").string()));
  if (std::system(command.c_str()) != 0) return;
  public_key_ = base64(read_all(dir_ / "key.pub"));
}

MinisignKey::~MinisignKey() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string MinisignKey::sign(const std::string& data, bool legacy, const std::string& comment) const {
  const fs::path file = dir_ / "data";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
  const std::string command = fmt::format("minisign -S {} -s {} -m {} -x {} -t {} >/dev/null 2>&1", legacy ? "-l" : "",
                                          shell_quote((dir_ / "key.sec").string()), shell_quote(file.string()), shell_quote((dir_ / "data.minisig").string()),
                                          shell_quote(comment));
  if (std::system(command.c_str()) != 0) return "";
  return base64(read_all(dir_ / "data.minisig"));
}

}  // namespace zevo::testing
