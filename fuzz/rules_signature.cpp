// The minisign signature and key readers: data, signature and key come from
// the input as three texts cut at NUL bytes. Whatever they hold, a signature
// that checks out for the data must not check out for other data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "rules/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zevo::fuzz::Input in(data, size);
  std::string_view signed_data = in.field();
  std::string_view signature = in.field();
  std::string_view key = in.field();
  auto comment = zevo::verified_trusted_comment(signed_data, signature, key);
  if (!comment) return 0;
  std::string other(signed_data);
  other.push_back('x');
  if (zevo::verify_rules_signature(other, signature, key)) {
    std::fprintf(stderr, "a signature checks out for data it was not made over\n");
    std::abort();
  }
  return 0;
}
