/*
 * Checks that a Document gives back its source text unchanged, reads it as the full parser does,
 * and alters only the bytes an edit needs. Most tests take a TOML text through Document::parse,
 * read or edit it, then compare the whole resulting text or its structure. Two table-driven tests
 * cover edits: one holds exact before and after texts, the other crosses awkward table shapes with
 * a list of operations and leaves the judging to test::edit_and_check. The last tests cover
 * refusals: edits that run through a plain value, malformed input, and nesting too deep to hand
 * on. No test depends on another's state.
 */
#include "toml/document.h"

#include <gtest/gtest.h>

#include "testing/source_dir.h"
#include "testing/temp_dir.h"
#include "toml/test_support.h"

namespace zevo::toml {
namespace {
namespace fs = std::filesystem;

std::vector<fs::path> corpus() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(zevo::testing::source_dir() / "src/toml/testdata"))
    if (e.path().extension() == ".toml") files.push_back(e.path());
  // Directory iteration has no specified order, so the sort keeps the order of files and of
  // failures the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// For texts that must parse. On a parse error the test is marked failed but goes on with an empty
// Document, so callers need no check of their own.
Document parsed(std::string_view text) {
  auto doc = Document::parse(std::string(text));
  EXPECT_TRUE(doc) << doc.error();
  return doc ? std::move(*doc) : Document();
}

TEST(TomlDocument, CorpusRoundTripsByteForByteAndReadsLikeTheFullParser) {
  auto files = corpus();
  // Without a lower bound, an empty or moved testdata folder would let the loop below pass without
  // checking a single file.
  ASSERT_GE(files.size(), 10u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = zevo::testing::read_file(file);
    auto doc = Document::parse(bytes);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->text(), bytes);
    // Equal text alone would not show that the keys and tables were understood, so the structure
    // is compared with an independent parse of the same bytes.
    test::expect_same_structure(*doc, ::toml::parse(bytes));
  }
}

TEST(TomlDocument, TypedReadsThroughStandardAndInlineTables) {
  Document doc = parsed(zevo::testing::read_file(zevo::testing::source_dir() / "src/toml/testdata/codex.toml"));
  EXPECT_EQ(doc.string_at({"model_providers", "zevo", "base_url"}), "https://zevoapi.com/v1");
  EXPECT_EQ(doc.bool_at({"model_providers", "zevo", "requires_openai_auth"}), false);
  EXPECT_EQ(doc.string_at({"mcp_servers", "docs", "env", "API_TOKEN"}), "secret");
  EXPECT_TRUE(doc.is_table({"mcp_servers", "docs", "env"}));
  EXPECT_EQ(doc.kind_at({"mcp_servers", "docs", "args"}), ItemKind::kArray);
  // value_text gives the value as it is spelled in the file, with brackets and quotes, not a
  // decoded list.
  EXPECT_EQ(doc.value_text({"mcp_servers", "docs", "args"}), R"(["-y", "docs-server@latest"])");
  // A value of another kind counts as missing.
  EXPECT_EQ(doc.string_at({"sandbox_workspace_write", "network_access"}), std::nullopt);
  EXPECT_EQ(doc.integer_at({"model"}), std::nullopt);
  // A path that goes on through a string reads as missing; it is not an error. The edits differ
  // here: set through a value fails.
  EXPECT_EQ(doc.string_at({"model", "deeper"}), std::nullopt);
  EXPECT_FALSE(doc.is_table({"model"}));
  // "zevo" before "local" is not alphabetical, so this also pins the order in which keys come
  // back.
  EXPECT_EQ(doc.keys({"model_providers"}), (std::vector<std::string>{"zevo", "local"}));
  EXPECT_EQ(doc.kind_at({"nothing", "here"}), std::nullopt);
}

// One edit on a small file, and the exact text it must give.
struct EditCase {
  const char* name;
  const char* before;
  // May make several calls on the same Document, and returns the first failure so the test can
  // report it.
  std::function<Status(Document&)> edit;
  const char* after;
};

// Takes a std::string so that a literal in the table reaches Scalar as text.
Status set_s(Document& d, KeyPath p, std::string v) { return d.set(p, v); }
// Keeps only whether the removal failed, not whether something was removed. A row that expects a
// removal therefore relies on its after text to show it.
Status drop(Result<bool> r) { return r ? Status() : fail(r.error()); }

const EditCase kEdits[] = {
    {"existing value keeps its place and its comment",
     "# c\nmodel = \"old\"   # mine\nother = 1\n", [](Document& d) { return set_s(d, {"model"}, "new"); },
     "# c\nmodel = \"new\"   # mine\nother = 1\n"},
    {"new root key after the last root key, before the first header",
     "a = 1\n\n# about t\n[t]\nx = 1\n", [](Document& d) { return set_s(d, {"b"}, "v"); },
     "a = 1\nb = \"v\"\n\n# about t\n[t]\nx = 1\n"},
    {"first root key goes above the comments of the first header",
     "# about t\n[t]\nx = 1\n", [](Document& d) { return set_s(d, {"b"}, "v"); },
     "b = \"v\"\n\n# about t\n[t]\nx = 1\n"},
    {"new key in a table after its last key-value line, with its indentation",
     "[t]\n  x = 1\n  # trailing note\n\n[u]\n", [](Document& d) { return d.set({"t", "y"}, std::int64_t{2}); },
     "[t]\n  x = 1\n  y = 2\n  # trailing note\n\n[u]\n"},
    {"key into a header-only table",
     "[t]\n[u]\n", [](Document& d) { return d.set({"t", "k"}, true); }, "[t]\nk = true\n[u]\n"},
    {"missing tables become one new section after their relatives",
     "[a.x]\nk = 1\n\n[b]\nk = 2\n", [](Document& d) { return set_s(d, {"a", "y", "z"}, "v"); },
     "[a.x]\nk = 1\n\n[a.y]\nz = \"v\"\n\n[b]\nk = 2\n"},
    {"an implicit table that gets a value gets its header",
     "[a.b]\nk = 1\n", [](Document& d) { return set_s(d, {"a", "v"}, "x"); }, "[a.b]\nk = 1\n\n[a]\nv = \"x\"\n"},
    {"dotted table gets a dotted line",
     "[t]\nsub.a = 1\nz = 0\n", [](Document& d) { return d.set({"t", "sub", "b"}, std::int64_t{2}); },
     "[t]\nsub.a = 1\nsub.b = 2\nz = 0\n"},
    {"an implicit table that dotted keys define gets its new key as a dotted line too",
     "[mp.zevo.http_headers]\nX = \"a\"\n\n[mp]\nzevo.name = \"old\"\nlast = 1\n",
     [](Document& d) { return set_s(d, {"mp", "zevo", "model"}, "m"); },
     "[mp.zevo.http_headers]\nX = \"a\"\n\n[mp]\nzevo.name = \"old\"\nzevo.model = \"m\"\nlast = 1\n"},
    {"the same two levels down",
     "[a.b.c.h]\nX = 1\n\n[a]\nb.c.name = \"old\"\n", [](Document& d) { return set_s(d, {"a", "b", "c", "m"}, "v"); },
     "[a.b.c.h]\nX = 1\n\n[a]\nb.c.name = \"old\"\nb.c.m = \"v\"\n"},
    {"inline table: value replaced in place, new key appended",
     "p = { a = 1, b = \"x\" } # c\n",
     [](Document& d) {
       // The second set is worked out on the text the first one left, so a failure here must end
       // the edit.
       if (auto s = d.set({"p", "b"}, std::string("y")); !s) return s;
       // The table already has entries, so ", c = false" goes in right after the last one, and the
       // closing brace and the comment stay as they are.
       return d.set({"p", "c"}, false);
     },
     "p = { a = 1, b = \"y\", c = false } # c\n"},
    {"keys and values from outside are quoted and escaped",
     "", [](Document& d) { return set_s(d, {"a]\n[evil", "k = 1 #"}, "x\"\n[evil]\nk = \"\\"); },
     "[\"a]\\n[evil\"]\n\"k = 1 #\" = \"x\\\"\\n[evil]\\nk = \\\"\\\\\"\n"},
    {"CRLF file keeps CRLF",
     "a = 1\r\n[t]\r\nx = 1\r\n", [](Document& d) { return set_s(d, {"t", "y"}, "v"); },
     "a = 1\r\n[t]\r\nx = 1\r\ny = \"v\"\r\n"},
    {"a last line without line end is finished first",
     "a = 1", [](Document& d) { return d.set({"b"}, 2.5); }, "a = 1\nb = 2.5\n"},
    {"replace_table in place drops the old entries and sub-tables, keeps neighbours",
     "# providers\n[mp.zevo]\nname = \"old\"\nmine = 1 # user key\n\n[mp.zevo.extra]\nq = 1\n\n# other one\n[mp.o]\nname = \"o\"\n",
     [](Document& d) { return d.replace_table({"mp", "zevo"}, {{"name", std::string("Zevo")}, {"n", std::int64_t{1}}}); },
     "# providers\n[mp.zevo]\nname = \"Zevo\"\nn = 1\n\n# other one\n[mp.o]\nname = \"o\"\n"},
    {"replace_table of an inline value becomes a standard table",
     "[mp]\nzevo = { name = \"x\" }\nother = 1\n",
     [](Document& d) { return d.replace_table({"mp", "zevo"}, {{"name", std::string("Zevo")}}); },
     "[mp]\nother = 1\n\n[mp.zevo]\nname = \"Zevo\"\n"},
    {"replace_table inside an inline table writes an inline table",
     "mp = { zevo = { a = 1 }, o = 2 }\n",
     [](Document& d) { return d.replace_table({"mp", "zevo"}, {{"b", std::int64_t{3}}}); },
     "mp = { zevo = { b = 3 }, o = 2 }\n"},
    {"remove a key keeps the table and its other lines",
     "[t]\na = 1 # a\nb = 2 # b\n# end\n", [](Document& d) { return drop(d.remove({"t", "a"})); },
     "[t]\nb = 2 # b\n# end\n"},
    {"remove the last key leaves an empty table",
     "[t]\na = 1\n\n[u]\n", [](Document& d) { return drop(d.remove({"t", "a"})); },
     "[t]\n\n[u]\n"},
    {"remove a whole table and its sub-tables, keeping the comment above the next",
     "a = 1\n\n[t]\nx = 1\n\n[t.s]\ny = 2\n\n# for u\n[u]\nz = 3\n",
     [](Document& d) { return drop(d.remove({"t"})); }, "a = 1\n\n# for u\n[u]\nz = 3\n"},
    {"remove from an inline table",
     "p = { a = 1, b = 2 }\nq = { a = 1 }\n",
     [](Document& d) {
       // Removal rebuilds the braces from the entries that remain: p keeps b = 2 and no stray
       // comma.
       if (auto r = d.remove({"p", "a"}); !r) return drop(r);
       // Here no entry remains, so the value becomes {} and the key q itself stays.
       return drop(d.remove({"q", "a"}));
     },
     "p = { b = 2 }\nq = {}\n"},
    {"remove of a missing key or through a value changes nothing",
     "a = 1\n", [](Document& d) {
       // The path runs through the number a, which remove reports as success with false, where set
       // would return an error. Both a failure and a true result count as wrong.
       if (auto r = d.remove({"a", "b"}); !r || *r) return Status(fail("removed"));
       return drop(d.remove({"zz"}));
     },
     "a = 1\n"},
    {"a table at the key gives way to a value",
     "[t]\nx = 1\n[u]\ny = 2\n", [](Document& d) { return set_s(d, {"t"}, "flat"); }, "t = \"flat\"\n\n[u]\ny = 2\n"},
    {"floats always keep a float form",
     "", [](Document& d) {
       // This number has no exact double and rounds to 2^64, which is why the expected text ends
       // in 552e+19.
       if (auto s = d.set({"f"}, 18446744073709551615.0); !s) return s;
       // Written as plain 5 it would read back as a TOML integer, so the fraction must stay.
       return d.set({"g"}, 5.0);
     },
     "f = 1.8446744073709552e+19\ng = 5.0\n"},
};

TEST(TomlDocument, EditsTouchOnlyWhatTheyChange) {
  for (const auto& c : kEdits) {
    SCOPED_TRACE(c.name);
    Document doc = parsed(c.before);
    auto st = c.edit(doc);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(doc.text(), c.after);
    // Guards the table itself: a wrong after text that the edit happens to match would pass the
    // comparison above.
    EXPECT_TRUE(validate(doc.text())) << doc.text();
  }
}

// Tables that a header creates on the way to its own and that dotted keys
// then define: every edit around them must leave a text the full parser reads.
TEST(TomlDocument, EditsOfTablesThatHeadersAndDottedKeysBothReachStayValid) {
  // In each shape a header below mp.zevo creates that table first, and a dotted key under [mp]
  // then adds to it. The variants move the dotted key one level deeper, let both ways meet at h,
  // put arrays of tables in between, or add another sub-table header at the end.
  const char* const kShapes[] = {
      "[mp.zevo.http_headers]\nX = \"a\"\n\n[mp]\nzevo.name = \"old\"\n",
      "[mp.zevo.http_headers]\nX = \"a\"\n\n[mp]\nzevo.sub.name = \"old\"\n",
      "[mp.zevo.h.deep]\nX = \"a\"\n\n[mp]\nzevo.h.name = \"old\"\n",
      "[mp.zevo.http_headers]\nX = \"a\"\n\n[[mp.list]]\nk = 1\n\n[[other]]\nk = 2\n\n[mp]\nzevo.opts = { a = 1 }\n",
      "[mp.zevo.http_headers]\nX = \"a\"\n\n[mp]\nzevo.name = \"old\"\n\n[mp.zevo.more]\nY = 1\n",
  };
  using test::Op;
  // Five shapes times eleven operations give 55 pairs. Some operations name tables that a shape
  // lacks, so missing targets are covered as well. After the one that sets mp.zevo to "flat", the
  // follow-up edit has to pass through a string, which set refuses.
  const std::vector<Op> ops = {
      {Op::kSet, {"mp", "zevo", "model"}, std::string("m"), {}},
      {Op::kSet, {"mp", "zevo", "name"}, std::string("new"), {}},
      {Op::kSet, {"mp", "zevo", "h", "k"}, std::int64_t{1}, {}},
      {Op::kSet, {"mp", "zevo", "opts", "b"}, true, {}},
      {Op::kSet, {"mp", "zevo", "fresh", "k"}, std::int64_t{2}, {}},
      {Op::kSet, {"mp", "zevo"}, std::string("flat"), {}},
      {Op::kReplace, {"mp", "zevo"}, {}, {{"name", std::string("Zevo")}, {"base_url", std::string("u")}}},
      {Op::kReplace, {"mp", "zevo", "sub"}, {}, {{"k", std::int64_t{3}}}},
      {Op::kRemove, {"mp", "zevo", "name"}, {}, {}},
      {Op::kRemove, {"mp", "zevo", "http_headers"}, {}, {}},
      {Op::kRemove, {"mp", "zevo"}, {}, {}},
  };
  for (const char* shape : kShapes) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(shape) + "--- " + render_key(op.path));
      // Parsed anew for each pair, so that a result depends on no more than this operation and the
      // follow-up.
      Document doc = parsed(shape);
      // An empty string means that edit_and_check found no mismatch.
      EXPECT_EQ(test::edit_and_check(doc, op), "");
      // A second edit works on the tables the first one left.
      EXPECT_EQ(test::edit_and_check(doc, ops.front()), "");
    }
  }
}

// Tables of many keys are looked up another way than small ones.
TEST(TomlDocument, WideTablesReadAndEditLikeTheFullParser) {
  std::string text;
  // Root keys have to come before the first header, since any key after [wide] would belong to
  // that table.
  for (int i = 0; i < 12; ++i) text += fmt::format("r{} = {}\n", i, i);
  text += "inl = {";
  // The comma goes in front of each entry but the first, giving { e0.x = 0, e1.x = 1 and so on,
  // with no trailing comma.
  for (int i = 0; i < 12; ++i) text += fmt::format("{} e{}.x = {}", i ? "," : "", i, i);
  text += " }\n[wide]\n";
  for (int i = 0; i < 20; ++i) text += fmt::format("k{} = \"v{}\"\n", i, i);
  // An [[aot]] element after each sub-table keeps the sections of wide from lying side by side in
  // the text.
  for (int i = 0; i < 12; ++i) text += fmt::format("[wide.s{}]\nx = {}\n[[aot]]\ny = {}\n", i, i, i);
  Document doc = parsed(text);
  test::expect_same_structure(doc, ::toml::parse(text));
  // Shows file order: sorted by name, k9 would stand at index 19. The sub-tables follow the twenty
  // keys.
  EXPECT_EQ(doc.keys({"wide"}).at(19), "k19");
  EXPECT_EQ(doc.keys({"wide"}).at(20), "s0");
  using test::Op;
  // These edits pile up on one Document, so each works on the text left by those before it.
  // Setting inl.e9.y shows a dotted entry inside an inline table: e9 has no braces of its own, so
  // e9.y = 1 is appended to the entries of inl.
  for (const Op& op : std::vector<Op>{{Op::kSet, {"wide", "k17"}, std::string("new"), {}},
                                      {Op::kSet, {"wide", "k20"}, std::int64_t{20}, {}},
                                      {Op::kSet, {"r11"}, true, {}},
                                      {Op::kSet, {"inl", "e9", "y"}, std::int64_t{1}, {}},
                                      {Op::kRemove, {"wide", "k3"}, {}, {}},
                                      {Op::kRemove, {"inl", "e10"}, {}, {}},
                                      {Op::kReplace, {"wide", "s7"}, {}, {{"z", std::int64_t{7}}}},
                                      {Op::kSet, {"wide", "s11", "x"}, std::int64_t{0}, {}}}) {
    SCOPED_TRACE(render_key(op.path));
    EXPECT_EQ(test::edit_and_check(doc, op), "");
  }
  // Looks again after the whole series, to show that later edits did not undo earlier ones.
  EXPECT_EQ(doc.string_at({"wide", "k17"}), "new");
  EXPECT_FALSE(doc.kind_at({"wide", "k3"}));
}

TEST(TomlDocument, EditsThroughAValueFailWithTheKeyName) {
  Document doc = parsed("model = \"x\"\narr = [1]\n[[aot]]\nk = 1\n");
  // Pairs a path with the part the error must name, which is the first one on the way that is not
  // a table: arr for arr.x.y, not x. An array of tables counts as a non-table too.
  for (auto [path, part] : std::vector<std::pair<KeyPath, std::string>>{
           {{"model", "x"}, "model"}, {{"arr", "x", "y"}, "arr"}, {{"aot", "k"}, "aot"}}) {
    auto st = doc.set(path, std::string("v"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), fmt::format("配置里的 {} 不是一张表，没法改", part));
    EXPECT_FALSE(doc.replace_table(path, {}));
  }
  // The parents are walked before any splice is made, so a refused edit leaves the text as it was.
  EXPECT_EQ(doc.text(), "model = \"x\"\narr = [1]\n[[aot]]\nk = 1\n");
  // The byte 0xFF cannot occur in UTF-8. Written out, it would make the whole file invalid, so set
  // refuses the value up front.
  EXPECT_FALSE(doc.set({"bad"}, std::string("\xff")));
}

TEST(TomlDocument, ParseErrorsGivePositionButNeverTheFileText) {
  struct Case {
    const char* text;
    const char* where;
  };
  for (auto c : {Case{"a = 1\nkey = \"sk-secret-value\n", "第 2 行"}, Case{"[t]\nsk-secret-value\n", "第 2 行"},
                 Case{"a = 1\na = \"sk-secret-value\"\n", "第 2 行"}, Case{"x = [1,\n", "第 1 行"},
                 Case{"sk-secret-value = \"\xff\"", "第 1 行"}}) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_TRUE(doc.error().starts_with(c.where)) << doc.error();
    // Config files can hold keys and tokens, and error messages end up in logs and on screens, so
    // they must not quote the text.
    EXPECT_EQ(doc.error().find("secret"), std::string::npos) << doc.error();
  }
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST(TomlDocument, DeepNestingIsRefusedBeforeTheFullParserSeesIt) {
  // One part plus 99999 more makes a key of 100000 parts.
  const std::string dotted = "a" + repeat(".a", 99999);
  struct Case {
    std::string name, text;
    bool accepted;
  };
  // The refused inputs could exhaust the stack of a recursive parser. The inline case multiplies
  // two kinds of depth: 20000 tables with three key parts each make 60000 levels. The accepted one
  // guards against too strict a limit: 199 characters of the dotted key are 100 parts, and its
  // value nests a few levels further.
  for (const auto& c : {
           Case{"dotted key", dotted + " = 1\n", false},
           Case{"table header", "[" + dotted + "]\nx = 1\n", false},
           Case{"array of tables", "[[" + dotted + "]]\n", false},
           Case{"inline tables with dotted keys", "x = " + repeat("{a.a.a = ", 20000) + "1" + repeat("}", 20000) + "\n", false},
           Case{"arrays", "x = " + repeat("[", 100000) + repeat("]", 100000) + "\n", false},
           Case{"a hundred levels", "[" + dotted.substr(0, 199) + "]\nx = {b.c = [[{d = 1}]]}\n", true},
       }) {
    auto doc = Document::parse(c.text);
    // Names the case instead of printing its text, which can be some 200000 characters long.
    EXPECT_EQ(doc.has_value(), c.accepted) << c.name;
    if (!doc) {
      // Only the ending is compared, since the position comes first in the message.
      EXPECT_TRUE(doc.error().ends_with("：嵌套太深")) << c.name << ": " << doc.error();
    }
  }
}

}  // namespace
}  // namespace zevo::toml
