// The format-keeping TOML document: any text is accepted exactly when the
// full parser accepts it and comes back byte for byte; then edits chosen by
// the input must give what the same edits give on the plain data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "fuzz/fuzz_input.h"
#include "toml/document.h"
#include "toml/edit_check.h"

namespace {

using zevo::toml::KeyPath;
using zevo::toml::Scalar;
using zevo::toml::test::Op;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Every key path of t, and those of its tables apart.
void all_paths(const ::toml::table& t, const KeyPath& prefix, std::vector<KeyPath>& out, std::vector<KeyPath>& tables) {
  for (auto&& [k, v] : t) {
    KeyPath p = prefix;
    p.emplace_back(k.str());
    out.push_back(p);
    if (auto sub = v.as_table(); sub && p.size() < 4) {
      tables.push_back(p);
      all_paths(*sub, p, out, tables);
    }
  }
}

const char* const kNames[] = {"model", "zevo", "model_providers", "a b", "x.y", "点", "q\"uote", "", "k]\n[e", "#c"};
const Scalar kValues[] = {std::string("v"), std::string("line\nbreak \"q\" \\ \t \x01 \x7f"), std::string("]\n[e]\nk = 1"),
                          std::string("中文"), std::int64_t{-5}, std::int64_t{9007199254740993}, 2.5, 1e300, false,
                          true};

// A key name: a fixed one, one the document already uses somewhere (so a key
// one level below an existing table can meet a name from elsewhere), or one
// taken from the input, which must be UTF-8, as every caller's is.
std::string name(zevo::fuzz::Input& in, const std::vector<KeyPath>& used) {
  std::size_t n = in.below(std::size(kNames) + 2);
  if (n < std::size(kNames)) return kNames[n];
  if (n == std::size(kNames) && !used.empty()) return used[in.byte() % used.size()].back();
  std::string_view text = in.field();
  return zevo::is_valid_utf8(text) ? std::string(text) : "k";
}

Op next_op(zevo::fuzz::Input& in, const ::toml::table& data) {
  std::vector<KeyPath> paths, tables;
  all_paths(data, {}, paths, tables);
  Op op{static_cast<Op::Kind>(in.below(3)), {}, kValues[in.below(std::size(kValues))], {}};
  std::size_t how = in.byte();
  if (how % 4 == 0 && !paths.empty()) op.path = paths[(how / 4) % paths.size()];
  // One level below a table the input already has: the way a rule reaches a key.
  if (how % 4 == 2 && !tables.empty()) op.path = tables[(how / 4) % tables.size()];
  if (op.path.empty() || how % 4 == 2) op.path.push_back(name(in, paths));
  // Entry names are distinct, as those of the rules' JSON objects are.
  for (std::size_t i = 0, n = in.below(4); i < n; ++i)
    op.entries.emplace_back(name(in, paths) + std::to_string(i), kValues[in.below(std::size(kValues))]);
  return op;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zevo::fuzz::Input in(data, size);
  std::string text(in.field());
  auto doc = zevo::toml::Document::parse(text);
  if (bool(doc) != bool(zevo::toml::validate(text))) fail("the document and the full parser disagree on the text");
  if (!doc) return 0;
  if (doc->text() != text) fail("the text does not come back byte for byte");
  for (int step = 0; step < 4 && !in.empty(); ++step) {
    Op op = next_op(in, ::toml::parse(doc->text()));
    std::string before = doc->text();
    if (auto fault = zevo::toml::test::edit_and_check(*doc, op); !fault.empty()) {
      static const char* const kKinds[] = {"set", "replace_table", "remove"};
      fail(fault + "\n--- edit: " + kKinds[op.kind] + " " + zevo::toml::render_key(op.path) + "\n--- on\n" + before);
    }
  }
  return 0;
}
