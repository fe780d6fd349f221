// Generated documents and random edits: every result must read, with the
// full parser, exactly as the same edit on plain data, and every line the
// edit had no business touching must still be there, in order.
#include <random>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "testing/source_dir.h"
#include "testing/temp_dir.h"
#include "toml/document.h"
#include "toml/test_support.h"

namespace zevo::toml {
namespace {
using nlohmann::json;

// Random but valid TOML text in many of the forms people write.
class Generator {
 public:
  // The initialiser of nl_ already draws from rng_, so rng_ must stay declared before it. One seed
  // in four or so writes CRLF line ends.
  explicit Generator(unsigned seed) : rng_(seed), nl_(pick(4) == 0 ? "\r\n" : "\n") {}

  std::string document() {
    std::string out;
    // Root keys have to come before the first header, since later lines would belong to that
    // header's table.
    for (int i = 0, n = pick(5); i < n; ++i) out += line("");
    std::vector<std::string> open;  // header paths written so far, rendered
    for (int s = 0, n = pick(6); s < n; ++s) {
      if (pick(3) == 0) out += comment_line();
      if (pick(2) == 0) out += nl_;
      // Starts a new top-level table or extends an earlier header, as "k3" to "k3.k7". The last
      // part is a fresh key, so no header is written twice.
      std::string path = open.empty() || pick(2) == 0 ? key() : open[pick(static_cast<int>(open.size()))] + "." + key();
      if (pick(5) == 0) {
        // Repeats the same [[path]] one to three times, each adding an element. These paths are
        // not put in open, so later headers extend standard tables only.
        for (int k = 0, m = 1 + pick(3); k < m; ++k) {
          out += "[[" + path + "]]" + trailer();
          for (int i = 0, c = pick(3); i < c; ++i) out += line(pick(2) ? "" : "  ");
        }
        continue;
      }
      out += "[" + spaced(path) + "]" + trailer();
      open.push_back(path);
      for (int i = 0, c = pick(5); i < c; ++i) out += line(pick(3) ? "" : "    ");
    }
    // Every piece written above ends with nl_, so cutting its length removes one whole line end,
    // both bytes of a CRLF.
    if (pick(4) == 0 && !out.empty()) out.resize(out.size() - nl_.size());  // no final line end
    return out;
  }

 private:
  std::mt19937 rng_;
  std::string nl_;
  // Numbers the keys, so that no two in a document are equal and nothing is defined twice by
  // chance.
  int next_ = 0;

  // Gives 0 to n - 1; n must be above zero. The plain remainder keeps a seed's draws equal on
  // every standard library, which std::uniform_int_distribution does not promise.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string ws() { return std::vector<std::string>{"", " ", " ", "  ", "\t"}[pick(5)]; }
  std::string spaced(const std::string& s) { return pick(4) ? s : " " + s + " "; }

  std::string key() {
    int n = next_++;
    switch (pick(6)) {
      case 0: return fmt::format("\"quoted key {}\"", n);
      case 1: return fmt::format("'键{}'", n);
      case 2: return fmt::format("k-{}_x", n);
      // Takes 3, 4 and 5, so about half of the keys are plain bare ones.
      default: return fmt::format("k{}", n);
    }
  }
  std::string trailer() { return ws() + (pick(3) == 0 ? "# note [x] = \"y\"" : "") + nl_; }
  std::string comment_line() { return ws() + "# comment " + std::to_string(pick(100)) + nl_; }

  std::string scalar() {
    // Covers number bases, signs, dates and all four string styles. The multi-line strings hold a
    // bare \n even in a CRLF document, and the last two strings look like a comment and a header
    // but are neither.
    static const char* kForms[] = {
        "42", "-7", "+3", "0x1F", "0o17", "0b101", "1_000", "3.5", "-2e3", "6.02E+23", "inf", "-inf", "true",
        "false", "\"plain\"", "\"esc \\\" \\\\ \\t \\u00e9\"", "'lit \\ eral'", "\"\"", "\"中文 ✓\"",
        "\"\"\"\nmulti\nline \"\" \"\"\"", "'''\nraw ''\n'''", "1979-05-27T07:32:00Z", "1979-05-27 07:32:00",
        "1979-05-27", "07:32:00", "\"# not a comment\"", "\"[not.a.table]\""};
    return kForms[pick(static_cast<int>(std::size(kForms)))];
  }

  std::string value(int depth) {
    // From depth 3 on only scalars are written, which ends the recursion. Above that, one value in
    // ten is an array and one in ten an inline table.
    int r = depth > 2 ? 9 : pick(10);
    if (r == 0) {
      std::string out = "[";
      bool multi = pick(2);
      for (int i = 0, n = pick(4); i < n; ++i) {
        if (multi) out += nl_ + "  ";
        // TOML allows a comma after the last element of an array, so each one gets it.
        out += value(depth + 1) + ",";
        // Only in the multi-line form: on a single line the comment would swallow the closing
        // bracket.
        if (multi && pick(3) == 0) out += " # in array";
      }
      if (multi) out += nl_;
      return out + "]";
    }
    if (r == 1) {
      std::string out;
      for (int i = 0, n = pick(4); i < n; ++i) {
        std::string k = key();
        if (pick(4) == 0) k += "." + key();
        // The comma goes before each entry but the first, because TOML 1.0 forbids one at the end
        // of an inline table.
        out += (out.empty() ? "" : ", ") + k + ws() + "=" + ws() + value(depth + 1);
      }
      return out.empty() ? "{}" : "{ " + out + " }";
    }
    return scalar();
  }

  std::string line(const std::string& indent) {
    if (pick(6) == 0) return comment_line();
    if (pick(8) == 0) return nl_;
    std::string k = key();
    // Writes two dotted keys with the same first part, such as "k5.k4 = 1" and "k5 . k6=2", so one
    // table without a header is filled by two lines.
    if (pick(5) == 0) {
      std::string d = key();
      return indent + d + "." + k + " = " + value(0) + trailer() + indent + d + ws() + "." + ws() + key() + "=" +
             value(0) + trailer();
    }
    return indent + k + ws() + "=" + ws() + value(0) + trailer();
  }
};

using test::Op;

void all_paths(const ::toml::table& t, KeyPath prefix, std::vector<KeyPath>& out) {
  for (auto&& [k, v] : t) {
    KeyPath p = prefix;
    p.emplace_back(k.str());
    out.push_back(p);
    // Goes at most three parts deep and only into tables; an array of tables is listed itself, but
    // not its elements.
    if (auto sub = v.as_table(); sub && p.size() < 3) all_paths(*sub, p, out);
  }
}

// Draws an edit for the given data. About six in ten aim at an existing item, two at an existing
// path with a name added, and the rest at a path made of names alone. Without any existing path it
// is the last.
Op random_op(std::mt19937& rng, const ::toml::table& data) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Most of these need quoting, and "k]\n[evil" would open a table of its own if it were written
  // raw.
  static const char* kNames[] = {"model", "new", "zevo", "a b", "x.y", "点", "q\"uote", "", "k]\n[evil", "#c"};
  static const Scalar kValues[] = {std::string("v"), std::string("line\nbreak \"q\" \\ \t \x01 \x7f"),
                                   std::string("]\n[evil]\nk = 1"), std::string("中文"), std::int64_t{-5},
                                   std::int64_t{9007199254740993}, 2.5, 1e300, false, true};
  std::vector<KeyPath> paths;
  all_paths(data, {}, paths);
  // The cast relies on Op::Kind having the values 0 to 2.
  Op op{static_cast<Op::Kind>(pick(3)), {}, kValues[pick(std::size(kValues))], {}};
  std::size_t how = pick(10);
  if (!paths.empty() && how < 6) {
    op.path = paths[pick(paths.size())];
  } else if (!paths.empty() && how < 8) {
    op.path = paths[pick(paths.size())];
    // A path already three parts long is left as it is, and the edit then hits the existing item.
    if (op.path.size() < 3) op.path.push_back(kNames[pick(std::size(kNames))]);
  } else {
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) op.path.push_back(kNames[pick(std::size(kNames))]);
  }
  // The index at the end keeps the entry keys of one table distinct, even when the same name is
  // drawn twice.
  for (std::size_t i = 0, n = pick(4); i < n; ++i)
    op.entries.emplace_back(fmt::format("{}{}", kNames[pick(std::size(kNames))], i), kValues[pick(std::size(kValues))]);
  return op;
}

// Lines (1-based) that an edit at path may change: the item there with all
// it holds, and an inline table on the way, which is written anew.
class Touchable {
 public:
  // Holds lines by reference, so the vector must outlive this object. The headers and value lines
  // are gathered once here, because region() needs those of the whole file to see where a section
  // stops.
  Touchable(const ::toml::table& root, const std::vector<std::string>& lines) : lines_(lines) {
    collect_headers(root);
  }

  // Follows path as far as it exists and remembers the outermost inline table on the way. If the
  // whole path exists, its item may change; if not, the edit only adds, and no old line may go
  // except in that inline table.
  std::set<std::size_t> at(const ::toml::table& root, const KeyPath& path) {
    lines_hit_.clear();
    const ::toml::node* node = &root;
    const ::toml::node* outer_inline = nullptr;
    std::size_t depth = 0;
    for (const auto& part : path) {
      auto t = node->as_table();
      if (!t) break;
      if (t->is_inline() && !outer_inline) outer_inline = node;
      auto child = t->get(part);
      if (!child) break;
      node = child;
      ++depth;
    }
    if (depth == path.size()) region(*node);
    if (outer_inline) region(*outer_inline);
    return lines_hit_;
  }

 private:
  const std::vector<std::string>& lines_;
  std::set<std::size_t> headers_;
  std::map<std::size_t, std::size_t> value_lines_;  // first line of a value -> its last line
  std::set<std::size_t> lines_hit_;

  bool is_header_line(std::size_t line) const {
    if (line == 0 || line > lines_.size()) return false;
    const std::string& l = lines_[line - 1];
    std::size_t k = l.find_first_not_of(" \t");
    return k != std::string::npos && l[k] == '[';
  }
  void collect_headers(const ::toml::node& n) {
    if (auto t = n.as_table()) {
      if (t->is_inline()) {
        // Several values can begin on one line, so the furthest end is kept; a new map entry
        // starts at 0. An inline table is not entered, as its own span covers what it holds.
        value_lines_[t->source().begin.line] = std::max<std::size_t>(value_lines_[t->source().begin.line], t->source().end.line);
        return;
      }
      if (is_header_line(t->source().begin.line)) headers_.insert(t->source().begin.line);
      for (auto&& [k, v] : *t) collect_headers(v);
    } else if (test::is_aot(n)) {
      for (auto&& e : *n.as_array()) collect_headers(e);
    } else {
      auto& last = value_lines_[n.source().begin.line];
      last = std::max<std::size_t>(last, n.source().end.line);
    }
  }
  void add(std::size_t from, std::size_t to) {
    for (std::size_t l = from; l <= to; ++l) lines_hit_.insert(l);
  }
  void region(const ::toml::node& n) {
    auto src = n.source();
    if (auto t = n.as_table(); t && !t->is_inline()) {
      // A section runs from its header to its last value; the comments
      // after that belong to whatever follows.
      if (is_header_line(src.begin.line)) {
        auto next = headers_.upper_bound(src.begin.line);
        // Without a later header the section may run to the end of the file, one past the last
        // line.
        std::size_t stop = next == headers_.end() ? lines_.size() + 1 : *next;
        std::size_t last = src.begin.line;
        for (auto v = value_lines_.upper_bound(src.begin.line); v != value_lines_.end() && v->first < stop; ++v)
          last = std::max(last, v->second);
        add(src.begin.line, last);
      }
      // Subtables go with their parent wherever they stand in the file. A table without a header
      // line is covered by its children alone.
      for (auto&& [k, v] : *t) region(v);
    } else if (test::is_aot(n)) {
      for (auto&& e : *n.as_array()) region(e);
    } else {
      add(src.begin.line, src.end.line);
    }
  }
};

// Lines without their line ends: finishing an unterminated last line adds one.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  // Keeps what follows the last line end, which is an empty string when the text ends with one.
  out.push_back(text.substr(start));
  for (auto& l : out)
    if (l.ends_with('\r')) l.pop_back();
  return out;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Every line outside `touched` (blank lines aside) is still there, in order.
void expect_lines_kept(const std::string& before, const std::string& after, const std::set<std::size_t>& touched) {
  auto old_lines = split_lines(before), new_lines = split_lines(after);
  std::size_t j = 0;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    // touched counts lines from 1, i from 0.
    if (touched.count(i + 1) || blank(old_lines[i])) continue;
    while (j < new_lines.size() && new_lines[j] != old_lines[i]) ++j;
    // j only moves forward, so kept lines must appear in their old order, while new lines between
    // them are passed over.
    ASSERT_LT(j, new_lines.size()) << "line " << i + 1 << " lost: " << old_lines[i] << "\n--- before\n"
                                   << before << "--- after\n" << after;
    // A new line can stand for one old line only, so losing one of two equal lines is noticed.
    ++j;
  }
}

std::string describe(const Op& op) {
  // Indexed by op.kind, so the order must follow Op::Kind.
  static const char* kKinds[] = {"set", "replace_table", "remove"};
  return fmt::format("{} {}", kKinds[op.kind], render_key(op.path));
}

void run_random_edits(const std::string& source, unsigned seed) {
  std::mt19937 rng(seed);
  auto doc = Document::parse(source);
  ASSERT_TRUE(doc) << doc.error() << "\n" << source;
  ASSERT_EQ(doc->text(), source);
  // The four edits work on the same document, so later ones start from the statements that earlier
  // ones left behind.
  for (int step = 0; step < 4; ++step) {
    std::string before = doc->text();
    ::toml::table data = ::toml::parse(before);
    Op op = random_op(rng, data);
    SCOPED_TRACE(describe(op) + "\n--- on\n" + before);
    // An empty string means the edit agreed with the same edit on plain data.
    ASSERT_EQ(test::edit_and_check(*doc, op), "") << doc->text();
    // What the edit kept of its parse reads like a fresh parse of the new text.
    test::expect_same_structure(*doc, ::toml::parse(doc->text()));
    auto lines = split_lines(before);
    // Built from the text and data before the edit, since the line numbers refer to the old text.
    Touchable touchable(data, lines);
    expect_lines_kept(before, doc->text(), touchable.at(data, op.path));
    // A fatal assertion in a helper only leaves that helper, so the loop has to be stopped here,
    // and again in the caller.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(TomlDocumentRandom, GeneratedDocumentsRoundTripAndReadLikeTheFullParser) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::string text = Generator(seed).document();
    SCOPED_TRACE(text);
    // Checked apart from Document, so a mistake of the generator is not taken for one of the
    // document.
    auto valid = validate(text);
    ASSERT_TRUE(valid) << valid.error();
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->text(), text);
    test::expect_same_structure(*doc, ::toml::parse(text));
  }
}

TEST(TomlDocumentRandom, RandomEditsOnCorpusAndGeneratedDocuments) {
  std::vector<std::string> sources;
  for (const auto& e : std::filesystem::directory_iterator(zevo::testing::source_dir() / "src/toml/testdata"))
    sources.push_back(zevo::testing::read_file(e.path()));
  // Seeds 1001 to 1060 do not overlap the 1 to 300 of the test above, so these are other
  // documents.
  for (unsigned seed = 1; seed <= 60; ++seed) sources.push_back(Generator(1000 + seed).document());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      // Steps of 131 leave room for the 12 runs: source 0 uses 1 to 12, source 1 uses 132 to 143,
      // and no two runs share a seed.
      run_random_edits(sources[i], static_cast<unsigned>(i * 131 + seed));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Damaged files: the document accepts exactly what the full parser accepts,
// and edits on what it accepts keep the file valid.
TEST(TomlDocumentRandom, MutatedFilesAreAcceptedExactlyWhenValid) {
  std::vector<std::string> sources;
  for (const auto& e : std::filesystem::directory_iterator(zevo::testing::source_dir() / "src/toml/testdata"))
    sources.push_back(zevo::testing::read_file(e.path()));
  // The fixed seed gives the same draws on each run.
  std::mt19937 rng(42);
  const std::string_view pool = "[]{}=\"'.,#\n\r \t\\abc1-+:e_";
  for (int round = 0; round < 4000; ++round) {
    std::string text = sources[rng() % sources.size()];
    // Makes one to three changes of one spot each, and stops early if the text becomes empty, as
    // the remainder by its size would then divide by zero.
    for (int m = 0, n = 1 + static_cast<int>(rng() % 3); m < n && !text.empty(); ++m) {
      std::size_t pos = rng() % text.size();
      char c = pool[rng() % pool.size()];
      switch (rng() % 3) {
        case 0: text[pos] = c; break;
        case 1: text.insert(pos, 1, c); break;
        // Takes out one to four bytes, fewer at the end of the text. This can split a UTF-8
        // character, which both parsers must then refuse.
        default: text.erase(pos, 1 + rng() % 4);
      }
    }
    SCOPED_TRACE(text);
    auto doc = Document::parse(text);
    // Holds in both directions: neither may accept what the other refuses.
    ASSERT_EQ(bool(doc), bool(validate(text)));
    if (!doc) continue;
    ASSERT_EQ(doc->text(), text);
    (void)doc->set({"model_providers", "zevo", "base_url"}, std::string("x"));
    (void)doc->replace_table({"model_providers", "zevo"}, {{"a", std::int64_t{1}}});
    (void)doc->remove({"profiles"});
    // The three edits may be refused on damaged input, so their results are ignored, but the text
    // must be valid either way.
    auto valid = validate(doc->text());
    ASSERT_TRUE(valid) << valid.error() << "\n" << doc->text();
  }
}

}  // namespace
}  // namespace zevo::toml
