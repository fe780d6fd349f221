// The rules document reader: any text gets a rules record or one error
// sentence, never a crash; an accepted document stays accepted when the
// first byte allows local addresses too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "rules/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zevo::fuzz::Input in(data, size);
  bool allow_local = in.byte() & 1;
  std::string_view text = in.rest();
  auto rules = zevo::parse_rules(text, allow_local);
  if (rules && !allow_local && !zevo::parse_rules(text, true)) {
    std::fprintf(stderr, "a document accepted without local addresses is refused with them\n");
    std::abort();
  }
  if (!rules && rules.error().empty()) {
    std::fprintf(stderr, "a refused document without an error text\n");
    std::abort();
  }
  return 0;
}
