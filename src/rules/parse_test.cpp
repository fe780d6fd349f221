/*
 * Checks parse_rules and the version readers by feeding them texts and comparing what comes out.
 * The larger tests change a place or two in a fresh copy of the built-in rules, write it back to
 * text and look at the first message. Some cases expect acceptance, so several limits are held
 * from both sides. The tests reach into the built-in rules by position, such as tool 0 for codex
 * and op 3 for its provider table, so reordering that document moves what they change.
 */
#include "rules/parse.h"

#include <gtest/gtest.h>

#include "core/build_settings.h"
#include "rules/builtin.h"

namespace zevo {
namespace {

using Ptr = Json::json_pointer;

// Parses anew on each call, so a case can change its document without touching the next one's.
Json builtin() {
  return Json::parse(builtin_rules_text());
}

// The first message parse_rules gives, or "" when the text is accepted.
std::string first_message(const std::string& text, bool allow_local = false) {
  auto r = parse_rules(text, allow_local);
  return r ? "" : r.error();
}

// Built from kServiceDomain, the constant the endpoint check compares with, so the expected texts
// follow the domain of the build.
std::string domain_url(std::string_view rest) {
  return fmt::format("https://{}{}", kServiceDomain, rest);
}

// Pins values of the built-in document itself, so a change to that document has to be carried over
// here.
TEST(ParseRules, BuiltInDocumentPassesAndReadsAsWritten) {
  auto rules = parse_rules(builtin_rules_text(), false);
  ASSERT_TRUE(rules.has_value()) << rules.error();
  EXPECT_EQ(rules->version, 2u);
  EXPECT_EQ(rules->app.min, "0.1.0");
  EXPECT_FALSE(rules->pause.has_value());
  EXPECT_EQ(rules->endpoints.begin()->first, "anthropic");  // byte order of names
  EXPECT_EQ(rules->endpoints.at("openai"), domain_url("/v1"));
  ASSERT_EQ(rules->tools.size(), 3u);
  const Tool& codex = rules->tools[0];
  ASSERT_TRUE(codex.download.has_value());
  EXPECT_EQ(codex.download->mac.size(), 2u);
  EXPECT_EQ(codex.download->mac[0].size, 524750111u);
  EXPECT_FALSE(codex.download->mac[1].sha256.has_value());
  EXPECT_TRUE(codex.download->fallback_official);
  EXPECT_EQ(codex.find.mac->bundle_id, "com.openai.codex");
  // Op 3 is the one that replaces the model_providers.zevo table; its to is the whole new table.
  const Op& table = codex.variants[0].files[0].ops[3];
  ASSERT_TRUE(table.to.has_value());
  EXPECT_EQ(table.to->dump(),
            R"({"name":"Zevo","base_url":"{local}","wire_api":"responses","requires_openai_auth":false,)"
            R"("experimental_bearer_token":"{key}"})");  // written order kept
  EXPECT_EQ(rules->tools[1].choices.model.tiers.begin()->first, "haiku");
  EXPECT_EQ(rules->tools[1].variants[0].test.kind, TestKind::Messages);
  EXPECT_EQ(rules->tools[2].choices.model.tiers.at("fable"), "claude-fable-5-2");
}

TEST(ParseRules, SizeLimitComesFirst) {
  std::string exact = builtin_rules_text();
  // Spaces are allowed after a JSON document, so the padding brings the text to exactly 65536
  // bytes and leaves its meaning alone. The built-in text must be no longer than the limit, or the
  // unsigned subtraction wraps round.
  exact.append(kMaxRulesBytes - exact.size(), ' ');
  EXPECT_EQ(first_message(exact), "");
  EXPECT_EQ(first_message(exact + " "), "规则文件太大");
  // This text is no JSON at all, so getting the size message proves that the size is measured
  // before reading.
  EXPECT_EQ(first_message(std::string(kMaxRulesBytes + 1, 'x')), "规则文件太大");
}

// Covers faults that read_rules_json reports, before check_rules runs. Only the prefix and a
// fragment of each message are compared, so the rest of the reader's wording is not pinned here.
TEST(ParseRules, StrictReadingRefusesWhatRecordsDoNotDeclare) {
  struct Case {
    std::string what;
    std::function<void(Json&)> change;
    std::string contains;  // after "规则文件读不懂："; "" means accepted
  };
  // Returns a reference into the mac list. The cases that put a single object in place of that
  // list copy the source first, since the assignment replaces the list the reference points into.
  const auto src = [](Json& d) -> Json& { return d[Ptr("/tools/0/download/mac/0")]; };
  // The first case also sets format to 2, which check_rules would refuse; the unknown field is
  // reported because reading comes first. 4294967297 is 2^32 + 1 and would turn into the accepted
  // 1 if it were cut to 32 bits, so it has to fail while reading. Sources may be null, a single
  // object or a list, and the faulty ones here share the OneOrMany message. Leaving out app is
  // accepted, while a null app is not.
  const std::vector<Case> cases = {
      {"unknown top key, also with a bad format", [](Json& d) { d["format"] = 2; d["extra"] = 1; }, "unknown field `extra`"},
      {"unknown key in a single source", [&](Json& d) { Json s = src(d); s["mirror"] = true; d[Ptr("/tools/0/download/mac")] = s; },
       "data did not match any variant of untagged enum OneOrMany"},
      {"source list as text", [](Json& d) { d[Ptr("/tools/0/download/mac")] = "https://x/y.dmg"; },
       "data did not match any variant of untagged enum OneOrMany"},
      {"null inside a source list", [](Json& d) { d[Ptr("/tools/0/download/win/1")] = nullptr; },
       "data did not match any variant of untagged enum OneOrMany"},
      {"source without url", [&](Json& d) { src(d).erase("url"); }, "data did not match any variant of untagged enum OneOrMany"},
      {"sources as null, one object", [&](Json& d) { d[Ptr("/tools/0/download/win")] = nullptr; Json s = src(d); d[Ptr("/tools/0/download/mac")] = s; }, ""},
      {"missing required", [](Json& d) { d[Ptr("/tools/2")].erase("variants"); }, "missing field `variants`"},
      {"app null", [](Json& d) { d["app"] = nullptr; }, "invalid type: null"},
      {"app missing", [](Json& d) { d.erase("app"); }, ""},
      {"pause missing", [](Json& d) { d.erase("pause"); }, ""},
      {"format beyond 32 bits", [](Json& d) { d["format"] = 4294967297ull; }, "expected u32"},
      {"negative version", [](Json& d) { d["version"] = -1; }, "expected u64"},
      {"float format", [](Json& d) { d["format"] = 1.0; }, "floating point"},
      {"enabled as text", [](Json& d) { d[Ptr("/tools/0/enabled")] = "yes"; }, "a boolean"},
      {"null where not allowed", [](Json& d) { d[Ptr("/tools/0/name")] = nullptr; }, "invalid type: null"},
      {"unknown test kind", [](Json& d) { d[Ptr("/tools/0/variants/0/test/kind")] = "chat"; }, "unknown variant `chat`"},
      {"unknown file type", [](Json& d) { d[Ptr("/tools/0/variants/0/files/0/type")] = "yaml"; }, "unknown variant `yaml`"},
      {"remove with null to", [](Json& d) { d[Ptr("/tools/1/variants/0/files/0/ops/2/to")] = nullptr; }, ""},
  };
  for (const auto& c : cases) {
    Json doc = builtin();
    c.change(doc);
    const std::string got = first_message(doc.dump(2));
    // Accepted cases need their own branch: a search for an empty fragment would succeed in
    // whatever text came out.
    if (c.contains.empty()) {
      EXPECT_EQ(got, "") << c.what;
    } else {
      EXPECT_TRUE(got.starts_with("规则文件读不懂：")) << c.what << ": " << got;
      EXPECT_NE(got.find(c.contains), std::string::npos) << c.what << ": " << got;
    }
  }
}

// Works on the text itself, because a Json object holds one value per key and could not carry the
// repeat.
TEST(ParseRules, RepeatedKeysFailInRecordsButMapsKeepTheLast) {
  std::string text = builtin_rules_text();
  const std::string format = "\"format\": 1,";
  std::string twice = text;
  // The replace depends on this exact spelling being in the built-in text; if it is not, find
  // gives npos and replace throws std::out_of_range, which fails the test.
  twice.replace(twice.find(format), format.size(), format + format);
  EXPECT_NE(first_message(twice).find("duplicate field `format`"), std::string::npos);

  const std::string openai = fmt::format("\"openai\": \"{}\"", domain_url("/v1"));
  std::string bad_last = text;
  // For endpoints the later value replaces the earlier one and is the one checked, so the foreign
  // address fails when it stands last.
  bad_last.replace(bad_last.find(openai), openai.size(), openai + ", \"openai\": \"https://evil.example/v1\"");
  EXPECT_EQ(first_message(bad_last), fmt::format("地址只能是 https://{}：https://evil.example/v1", kServiceDomain));
  std::string good_last = text;
  // With the two swapped, the foreign address is overwritten before check_rules sees it, and the
  // document passes.
  good_last.replace(good_last.find(openai), openai.size(), "\"openai\": \"https://evil.example/v1\", " + openai);
  EXPECT_EQ(first_message(good_last), "");

  // A second document after the first, a text that breaks off, and 200 nested lists, which are
  // balanced JSON, all fail while reading.
  EXPECT_TRUE(first_message(text + "{}").starts_with("规则文件读不懂："));
  EXPECT_TRUE(first_message("{\"format\": 1").starts_with("规则文件读不懂："));
  EXPECT_TRUE(first_message(std::string(200, '[') + std::string(200, ']')).starts_with("规则文件读不懂："));
}

// Compares whole messages, not fragments. Where a case breaks two rules, the expected message
// belongs to the check that runs first.
TEST(ParseRules, ChecksGiveTheFirstMessageInOrder) {
  struct Case {
    std::function<void(Json&)> change;
    std::string message;  // "" = accepted
    bool allow_local = false;
  };
  const std::string d(kServiceDomain);
  // Reaches an op in the first file of a tool's first variant. For tool 0, op 0 sets
  // model_provider and op 1 sets model; for tool 1, ops 0 and 1 set env.ANTHROPIC_BASE_URL and
  // env.ANTHROPIC_AUTH_TOKEN, and op 2 removes env.ANTHROPIC_API_KEY.
  const auto op = [](Json& doc, int tool, int op) -> Json& {
    return doc[Ptr(fmt::format("/tools/{}/variants/0/files/0/ops/{}", tool, op))];
  };
  const auto table = [&](Json& doc) -> Json& { return op(doc, 0, 3)["to"]; };
  // A control character before "@" would leave curl (reading up to a NUL) or
  // a later reader of the URL with another host than the one checked.
  const auto refused_endpoint = [&](std::string url) {
    // url is captured by value, as the function object runs in the loop at the end, when this
    // parameter is long gone. The message repeats the address byte for byte.
    return Case{[url](Json& doc) { doc["endpoints"]["openai"] = url; }, fmt::format("地址只能是 https://{}：{}", d, url)};
  };
  // control is a std::string so that a single NUL byte can be passed; a C string would end before
  // it.
  const auto hidden_host = [&](std::string control) {
    return refused_endpoint(fmt::format("https://{}{}@evil.example/v1", d, control));
  };
  // k0 to k19 make 20 entries, the most a replaced table may have; k20 below goes one over. The
  // values are numbers, which pass under whatever name they have.
  Json twenty = Json::object();
  for (int i = 0; i < 20; ++i) twenty[fmt::format("k{}", i)] = i;
  Json twenty_one = twenty;
  twenty_one["k20"] = 20;

  // The cases roughly follow the order of the checks. The pause message passes with 200 times 停,
  // which is 600 bytes, and fails with 201, so characters are counted and not bytes. The {local}
  // op in claude_code comes with a wrong path as well and still reports {local}. The pan link on
  // the local machine is refused although its case turns allow_local on. In the last case a
  // disabled codex meets a blank Claude Code name, and the name is reported because the search for
  // codex runs last.
  const std::vector<Case> cases = {
      {[](Json& doc) { doc["format"] = 2; }, "规则格式是第 2 版，这个程序只认第 1 版"},
      {[](Json& doc) { doc["app"]["min"] = "1..0"; }, "app.min 不是版本号"},
      {[](Json& doc) { doc["app"]["min"] = "v1"; }, "app.min 不是版本号"},
      {[](Json& doc) { doc["app"]["min"] = ""; }, "app.min 不是版本号"},
      {[](Json& doc) { doc["app"]["min"] = " 1.2 "; }, ""},
      {[](Json& doc) { doc["pause"] = {{"message", std::string(200, 'x')}}; }, ""},
      {[](Json& doc) { std::string m; for (int i = 0; i < 200; ++i) m += "停"; doc["pause"] = {{"message", m}}; }, ""},
      {[](Json& doc) { std::string m; for (int i = 0; i < 201; ++i) m += "停"; doc["pause"] = {{"message", m}}; }, "急停那句话是空的或太长"},
      {[](Json& doc) { doc["pause"] = {{"message", "   "}}; }, "急停那句话是空的或太长"},
      {[](Json& doc) { doc["pause"] = {{"message", "stop"}, {"tools", {"codex", "cursor"}}}; }, "急停里有不认识的软件"},
      {[](Json& doc) { doc["endpoints"] = Json::object(); }, "没有地址"},
      {[&](Json& doc) { doc["endpoints"]["gemini"] = domain_url(""); }, "不认识的地址名：gemini"},
      {[&](Json& doc) { doc["endpoints"]["openai"] = fmt::format("https://{}:443/v1", d); }, ""},
      {[&](Json& doc) { doc["endpoints"]["openai"] = fmt::format("https://{}:8443/v1", d); },
       fmt::format("地址只能是 https://{0}：https://{0}:8443/v1", d)},
      {[&](Json& doc) { doc["endpoints"]["openai"] = fmt::format("https://api.{}/v1", d); },
       fmt::format("地址只能是 https://{0}：https://api.{0}/v1", d)},
      {[&](Json& doc) { doc["endpoints"]["anthropic"] = "not a url"; }, fmt::format("地址只能是 https://{}：not a url", d)},
      hidden_host(std::string(1, '\0')), hidden_host("\t"), hidden_host("\n"), hidden_host("\x7f"), hidden_host("\u0085"),
      // curl reads the host after "\\@"; Node's URL reader takes "\\" for "/" and reads evil.example.
      refused_endpoint(fmt::format("https://evil.example\\@{}/v1", d)),
      refused_endpoint(fmt::format("https://evil.example\\{}/v1", d)),
      refused_endpoint(fmt::format("https://user:pw@{}/v1", d)),
      refused_endpoint(fmt::format("https://{}/v1/%2e%2e", d)),
      refused_endpoint(fmt::format("https://{}/v1 x", d)),
      refused_endpoint(fmt::format("https://{}/v1/\u00e9", d)),
      refused_endpoint(fmt::format("https://{}/v1|x", d)),
      {[&](Json& doc) { doc["endpoints"]["anthropic"] = fmt::format("HTTPS://{}/path_1-2.~?a=b&c=d+e#f", d); }, ""},
      {[&](Json& doc) { doc["endpoints"]["openai"] = "http://127.0.0.1:9000/v1"; },
       fmt::format("地址只能是 https://{}：http://127.0.0.1:9000/v1", d)},
      {[&](Json& doc) { doc["endpoints"]["openai"] = "http://127.0.0.1:9000/v1"; }, "", true},
      {[&](Json& doc) { doc["endpoints"].erase("openai"); }, ""},
      {[](Json& doc) { doc["errors"][0]["means"] = "angry"; }, "报错识别那一段不对"},
      {[](Json& doc) { doc["errors"][0]["match"] = Json::array(); }, "报错识别那一段不对"},
      {[](Json& doc) { doc["errors"][0]["match"].push_back(" "); }, "报错识别那一段不对"},
      {[](Json& doc) { doc["errors"][0]["match"].push_back(std::string(81, 'a')); }, "报错识别那一段不对"},
      {[](Json& doc) { doc["tools"].push_back(doc["tools"][0]); }, "不认识或重复的软件：codex"},
      {[](Json& doc) { doc["tools"][1]["id"] = "cursor"; }, "不认识或重复的软件：cursor"},
      {[](Json& doc) { doc["tools"][0]["name"] = " "; }, "codex 的名字不对"},
      {[](Json& doc) { doc["tools"][1]["name"] = std::string(41, 'n'); }, "claude_code 的名字不对"},
      {[](Json& doc) { for (int i = 0; i < 5; ++i) doc[Ptr("/tools/0/download/mac")].push_back(doc[Ptr("/tools/0/download/mac/1")]); },
       "下载地址太多了（每个系统最多 5 个）"},
      {[](Json& doc) { doc[Ptr("/tools/0/download/win/0/url")] = "http://mirror.example/a.msix"; },
       "下载地址只收 https：http://mirror.example/a.msix"},
      {[](Json& doc) { doc[Ptr("/tools/0/download/win/0/url")] = "http://localhost:8080/a.msix"; }, "", true},
      {[](Json& doc) { doc[Ptr("/tools/0/download/mac/0/sha256")] = std::string(63, 'a'); }, "下载的校验码不对"},
      {[](Json& doc) { doc[Ptr("/tools/0/download/mac/0/sha256")] = std::string(63, 'A') + "g"; }, "下载的校验码不对"},
      {[](Json& doc) { doc[Ptr("/tools/0/download/pan")] = {{"url", "http://127.0.0.1/pan"}}; }, "网盘地址只收 https：http://127.0.0.1/pan", true},
      {[](Json& doc) { doc[Ptr("/tools/0/download/pan")] = {{"url", "https://pan.example/s/1"}, {"code", "ab-1"}}; },
       "网盘提取码只能是 1～16 个字母或数字"},
      {[](Json& doc) { doc[Ptr("/tools/0/download/pan")] = {{"url", "https://pan.example/s/1"}, {"code", "ab1"}, {"name", std::string(21, 'p')}}; },
       "网盘名字不对"},
      {[](Json& doc) { doc[Ptr("/tools/0/choices/effort/default")] = "max"; }, "默认的思考强度不在可选的里面"},
      {[](Json& doc) { doc[Ptr("/tools/0/choices/effort/allowed")].push_back("very high"); }, "默认型号或思考强度写得不对"},
      {[](Json& doc) { doc[Ptr("/tools/0/choices/model/default")] = "gpt 6"; }, "默认型号或思考强度写得不对"},
      {[](Json& doc) { doc[Ptr("/tools/0/choices/model/default")] = ""; }, ""},
      {[](Json& doc) { doc[Ptr("/tools/1/choices/model/tiers/fable")] = "claude-fable-5-2"; }, "三档型号写得不对：fable"},
      {[](Json& doc) { doc[Ptr("/tools/1/choices/model/tiers/opus")] = ""; }, "三档型号写得不对：opus"},
      {[](Json& doc) { doc[Ptr("/tools/2/variants")].push_back(doc[Ptr("/tools/1/variants/0")]); }, "Claude 桌面版不能写配法"},
      {[](Json& doc) { doc[Ptr("/tools/1/variants")] = Json::array(); }, "claude_code 没有配法"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/1/when/tool_version")] = "1.2"; }, "版本条件看不懂：1.2"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/1/when/tool_version")] = ">=x"; }, "版本条件看不懂：>=x"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/1/when/tool_version")] = ">= 1.2"; }, ""},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/1/when/os")] = "linux"; }, "系统只能是 mac 或 win：linux"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/1/when/model")] = "gpt"; }, "型号条件只能是 claude：gpt"},
      {[&](Json& doc) { op(doc, 1, 0)["set"] = "env.ANTHROPIC_X"; op(doc, 1, 0)["to"] = "{local}"; doc[Ptr("/tools/1/variants/0/files/0/path")] = "x"; },
       "claude_code 不能用本机转换地址"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/0/files")] = Json::array(); }, "codex 有一种配法一个文件都不改"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/0/files/0/path")] = "{codex_home}/../auth.json"; },
       "codex 不许改这个文件：{codex_home}/../auth.json"},
      {[](Json& doc) { doc[Ptr("/tools/1/variants/0/files/0/type")] = "toml"; }, "claude_code 不许改这个文件：{claude_home}/settings.json"},
      {[](Json& doc) { doc[Ptr("/tools/0/variants/0/files/0/ops")] = Json::array(); }, "{codex_home}/config.toml 什么都不做"},
      {[&](Json& doc) { op(doc, 0, 0)["remove"] = "model"; }, "每一步只能是 set、replace_table、remove 其中一种"},
      {[&](Json& doc) { op(doc, 0, 0) = {{"to", 1}}; }, "每一步只能是 set、replace_table、remove 其中一种"},
      {[&](Json& doc) { op(doc, 0, 0)["set"] = "model..x"; }, "项的名字不对：model..x"},
      {[&](Json& doc) { op(doc, 0, 0)["set"] = "a.b.c.d"; }, "项的名字不对：a.b.c.d"},
      {[&](Json& doc) { op(doc, 1, 0)["set"] = "model_providers.zevo.base_url"; },
       "claude_code 不许动 settings.json 里的 model_providers.zevo.base_url"},
      {[&](Json& doc) { op(doc, 1, 0)["set"] = "env.OPENAI_API_KEY"; }, "claude_code 不许动 settings.json 里的 env.OPENAI_API_KEY"},
      {[&](Json& doc) { op(doc, 0, 0)["set"] = "model_providers.zevo"; }, "codex 不许动 config.toml 里的 model_providers.zevo"},
      {[&](Json& doc) { op(doc, 0, 0)["set"] = "approval_policy"; }, "codex 不许动 config.toml 里的 approval_policy"},
      {[&](Json& doc) { op(doc, 0, 0)["set"] = "model_providers"; }, "codex 不许动 config.toml 里的 model_providers"},
      {[&](Json& doc) { op(doc, 0, 0).erase("to"); }, "model_provider 的写法不对"},
      {[&](Json& doc) { op(doc, 0, 0)["to"] = nullptr; }, "model_provider 的写法不对"},
      {[&](Json& doc) { op(doc, 1, 0)["to"] = "{openai}/v1"; }, "env.ANTHROPIC_BASE_URL 只能是 {openai}、{anthropic} 或 {local}"},
      {[&](Json& doc) { op(doc, 1, 0)["to"] = 5; }, ""},
      {[&](Json& doc) { op(doc, 1, 0)["to"] = true; }, ""},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = "https://{key}"; },
       "env.ANTHROPIC_AUTH_TOKEN 里写了网址；地址只能用 {openai} 或 {anthropic}"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = "{key"; }, "括号没配对：{key"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = "x}{key}"; }, "多了一个右括号：x}{key}"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = "{key}-{foo}"; }, "不认识的占位：{foo}"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = "{}"; }, "不认识的占位：{}"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = std::string(201, 'k'); }, "env.ANTHROPIC_AUTH_TOKEN 的值太长"},
      {[&](Json& doc) { op(doc, 1, 1)["to"] = Json::array({"k"}); }, "env.ANTHROPIC_AUTH_TOKEN 的值只能是字、数或真假"},
      {[&](Json& doc) { op(doc, 0, 1)["to"] = "{local}"; }, "model 里不能用 {local}（它只能整个当 base_url）"},
      {[&](Json& doc) { table(doc) = twenty; }, ""},
      {[&](Json& doc) { table(doc) = twenty_one; }, "model_providers.zevo 那一段是空的或太长"},
      {[&](Json& doc) { table(doc) = Json::object(); }, "model_providers.zevo 那一段是空的或太长"},
      {[&](Json& doc) { table(doc) = nullptr; }, "model_providers.zevo 的写法不对"},
      {[&](Json& doc) { table(doc) = "x"; }, "model_providers.zevo 的写法不对"},
      {[&](Json& doc) { table(doc)["bad name"] = 1; }, "model_providers.zevo 里的项名不对：bad name"},
      {[&](Json& doc) { table(doc)["env_key"] = "{local}"; }, "model_providers.zevo.env_key 里不能用 {local}（它只能整个当 base_url）"},
      {[&](Json& doc) { op(doc, 1, 2)["to"] = "x"; }, "删 env.ANTHROPIC_API_KEY 不用写值"},
      {[](Json& doc) { doc[Ptr("/tools/1/variants/0/test/model")] = std::string(81, 'm'); }, "测试用的型号写得不对"},
      {[](Json& doc) { doc[Ptr("/tools/1/variants/0/test/model")] = ""; }, "测试用的型号写得不对"},
      {[](Json& doc) { doc[Ptr("/tools/1/variants/0/test/model")] = "claude-haiku-5-5"; }, ""},
      {[](Json& doc) { doc[Ptr("/tools/0/enabled")] = false; }, "规则里没有 Codex"},
      {[](Json& doc) { doc[Ptr("/tools/0/enabled")] = false; doc["tools"][1]["name"] = ""; }, "claude_code 的名字不对"},
  };
  // Cases have no names, so the index in the failure text is the way to find one; it counts from
  // 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Json doc = builtin();
    cases[i].change(doc);
    // Each case brings its own allow_local, false unless written, so the same local endpoint is
    // refused in one case and accepted in the next.
    EXPECT_EQ(first_message(doc.dump(), cases[i].allow_local), cases[i].message) << "case " << i;
  }
}

TEST(ParseRules, VersionTexts) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parse_version("0.1.0"), (V{0, 1, 0}));
  EXPECT_EQ(parse_version(" +1.2 "), (V{1, 2}));
  // The largest 64-bit value still fits; the one after it, in the list below, overflows and is
  // refused rather than wrapped.
  EXPECT_EQ(parse_version("18446744073709551615"), (V{18446744073709551615ull}));
  // "1. 2" fails because only the ends of the whole text are trimmed, not each part.
  for (const char* bad : {"", " ", "1..0", "v1", "1.-2", "1. 2", "18446744073709551616", "1.", "+", "++1"}) {
    EXPECT_EQ(parse_version(bad), std::nullopt) << bad;
  }
  // Two trims are at work: the condition drops the space before the operator, and parse_version
  // the one after it.
  const auto cond = parse_version_condition(" >= 1.2");
  ASSERT_TRUE(cond.has_value());
  EXPECT_EQ(cond->op, ">=");
  EXPECT_EQ(cond->version, (V{1, 2}));
  EXPECT_EQ(parse_version_condition("=1")->op, "=");
  // If "<" were tried first, "=0.9" would be left over and refused as a version.
  EXPECT_EQ(parse_version_condition("<=0.9")->op, "<=");
  // "=>1" matches the operator "=" and leaves ">1", which is no version; ">" alone leaves an empty
  // one.
  for (const char* bad : {"1.2", ">=x", "=>1", "", ">"}) {
    EXPECT_EQ(parse_version_condition(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zevo
