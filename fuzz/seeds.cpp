// fuzz_seeds SOURCE_DIR OUT_DIR: writes the starting corpus of every fuzz
// target into OUT_DIR/<target>/, made from the tests' golden files (relay
// requests and streams, the TOML corpus) and the built-in rules.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fuzz/minisign.h"
#include "fuzz/relay_upstream.h"
#include "rules/builtin.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zevo::Json;
using zevo::testing::read_file;

class Corpus {
 public:
  Corpus(fs::path root, std::string target) : dir_(std::move(root) / target) { fs::create_directories(dir_); }
  void add(std::string_view bytes) { zevo::testing::write_file(dir_ / fmt::format("seed-{:03}", n_++), bytes); }

 private:
  fs::path dir_;
  int n_ = 0;
};

std::vector<std::string> sorted_files(const fs::path& dir, std::string_view ext) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string http_post(std::string_view body, std::string_view extra = "") {
  return fmt::format("POST /{}/v1/responses HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n{}"
                     "Content-Length: {}\r\n\r\n{}",
                     zevo::fuzz::kRelayToken, extra, body.size(), body);
}

std::string http_chunked(std::string_view body) {
  std::size_t half = body.size() / 2;
  return fmt::format("POST /{}/v1/responses HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "{:x}\r\n{}\r\n{:x}\r\n{}\r\n0\r\nX-Trailer: 1\r\n\r\n",
                     zevo::fuzz::kRelayToken, half, body.substr(0, half), body.size() - half, body.substr(half));
}

void relay_seeds(const fs::path& source, const fs::path& out) {
  using zevo::fuzz::service_answer_input;
  const fs::path testdata = source / "src/relay/testdata";
  Corpus convert(out, "relay_convert"), head(out, "relay_head"), stream(out, "relay_stream");
  std::vector<std::string> streams;
  for (const auto& file : sorted_files(testdata / "streams", ".sse")) {
    streams.push_back(read_file(file));
    for (char split : {'\0', '\x07', '\xc8'}) stream.add(split + streams.back());
  }
  // The service's answers: each event stream, and refusals with and without JSON.
  std::vector<std::string> answers;
  for (const auto& bytes : streams) answers.push_back(service_answer_input(0, "content-type: text/event-stream", bytes));
  answers.push_back(service_answer_input('\x8a', "content-type: application/json",
                                         R"({"error":{"type":"rate_limit_error","message":"slow down"}})"));
  answers.push_back(service_answer_input('\x8c', "content-type: text/plain; charset=latin1", "upstream broke\n"));
  answers.push_back(service_answer_input(0, "Content-Length: 100", "cut short"));
  std::size_t n = 0;
  auto next_answer = [&] { return answers[n++ % answers.size()]; };
  int i = 0;
  for (const auto& c : Json::parse(read_file(testdata / "requests.json"))) {
    std::string request = c["request"].dump();
    convert.add(next_answer() + request);
    if (i++ % 5 == 0) head.add(next_answer() + http_post(request));
  }
  std::string body = R"({"model":"claude-sonnet-4-6","input":"hi","stream":true})";
  head.add(next_answer() + http_chunked(body));
  head.add(next_answer() + http_post(body, "Origin: http://example.test\r\n"));
  head.add(next_answer() + http_post(body, "Content-Encoding: gzip\r\n"));
  head.add(next_answer() + http_post(body, "Expect: 100-continue\r\n"));
  head.add(service_answer_input(0, "content-type: text/event-stream", "data: 1\n\n") +
           http_post(R"({"model":"gpt-5","input":"hi"})", "Authorization: Bearer sk-x\r\n"));
  head.add(next_answer() + fmt::format("GET /{0}/v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                       "GET /{0}/v1/../models?x=1 HTTP/1.0\r\n\r\n",
                                       zevo::fuzz::kRelayToken));
  head.add(next_answer() + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // A good answer, then the same with its first header line folded, on both
  // roads: the relay's second call to the service meets it.
  for (const char* fold : {"   ", "\t"}) {
    const std::string folded = zevo::fuzz::service_answers_input(
        {zevo::fuzz::service_answer(0, "content-type: text/event-stream", streams.front()),
         zevo::fuzz::service_answer(0, fold + std::string("content-type: text/event-stream"), streams.front())});
    for (const char* model : {"claude-sonnet-4-6", "gpt-5"}) {
      const std::string request = fmt::format(R"({{"model":"{}","input":"hi","stream":true}})", model);
      convert.add(folded + request);
      head.add(folded + http_post(request) + http_post(request));
    }
  }
  // Just below the field size the HTTP reader can hold: a few more bytes cross it.
  head.add(next_answer() + fmt::format("GET /{}/v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: {}\r\n\r\n",
                                       zevo::fuzz::kRelayToken, std::string(65500, 'a')));
  // The same for the service's content type, which the relay passes on.
  head.add(service_answer_input(0, "Content-Type: text/" + std::string(65500, 'a'), "ok") +
           fmt::format("GET /{}/v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", zevo::fuzz::kRelayToken));
}

void toml_and_json_seeds(const fs::path& source, const fs::path& out) {
  Corpus toml(out, "toml_edit"), json(out, "json_document");
  std::vector<std::string> docs;
  for (const auto& file : sorted_files(source / "src/toml/testdata", ".toml")) docs.push_back(read_file(file));
  for (const auto& text : docs) {
    toml.add(text + std::string("\0\x00\x02\x04\x01\x06\x02\x00\x01\x05\x02\x08", 12));
    toml.add(text + std::string("\0\x02\x01\x03\x00\x07", 6));
    // Sets "model" one level below the document's second table.
    toml.add(text + std::string("\0\x00\x00\x06\x00\x00", 6));
  }
  const char* const kJson[] = {
      "",
      "{}",
      (R"j({"env":{"ANTHROPIC_BASE_URL":"https://old.example","ANTHROPIC_AUTH_TOKEN":"sk-old"},"model":"opus",)j"
       R"j("permissions":{"allow":["Bash(ls:*)"]},"cleanupPeriodDays":30.5})j"),
      "{\n  \"hasCompletedOnboarding\": true,\n  \"theme\": \"dark\",\n  \"n\": -0.0e-3\n}\n",
      R"(["not","an","object"])",
  };
  for (char variant = 0; variant < 4; ++variant) {
    for (const char* text : kJson) json.add(variant + std::string(text));
    for (std::size_t i = 0; i < docs.size(); i += 4) json.add(variant + docs[i]);
  }
}

void rules_seeds(const fs::path& out) {
  Corpus parse(out, "rules_parse"), signature(out, "rules_signature");
  const std::string& text = zevo::builtin_rules_text();
  parse.add('\0' + text);
  parse.add('\1' + Json::parse(text).dump());
  zevo::fuzz::MinisignKey key;
  for (bool prehashed : {true, false})
    signature.add(text + '\0' + key.sign(text, "timestamp:1 file:rules.json", prehashed) + '\0' + key.public_key());
}

struct Entry {
  enum Kind { kDir, kFile, kSymlink, kHardlink } kind;
  std::string path;
  int mode;
  std::string content;  // the target for links
};

std::string tar(const std::vector<Entry>& entries, int format, bool gzip) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.kind == Entry::kDir ? AE_IFDIR : e.kind == Entry::kSymlink ? AE_IFLNK : AE_IFREG);
    archive_entry_set_perm(entry, e.mode);
    if (e.kind == Entry::kSymlink) archive_entry_set_symlink(entry, e.content.c_str());
    if (e.kind == Entry::kHardlink) archive_entry_set_hardlink(entry, e.content.c_str());
    if (e.kind == Entry::kFile) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(a, entry);
    if (e.kind == Entry::kFile) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

void package_seeds(const fs::path& out) {
  Corpus corpus(out, "update_unpack");
  const std::vector<Entry> bundle = {
      {Entry::kDir, "bin", 0755, ""},
      {Entry::kFile, "bin/zevo-api", 0755, "#!/bin/sh\necho zevo\n"},
      {Entry::kFile, "share/zevo/readme.txt", 0644, "readme\n"},
      {Entry::kFile, "share/zevo/" + std::string(120, 'n') + "/long.txt", 0600, "long name\n"},
      {Entry::kSymlink, "lib/current", 0777, "../share/zevo"},
      {Entry::kHardlink, "bin/alias", 0755, "bin/zevo-api"},
  };
  for (int format : {ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FORMAT_TAR_USTAR}) {
    corpus.add(tar(bundle, format, false));
  }
  corpus.add(tar(bundle, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, true));
  corpus.add(tar({{Entry::kFile, "bin/zevo-api", 0644, "not a program\n"}, {Entry::kFile, "../escape", 0644, "x"}},
                 ARCHIVE_FORMAT_TAR_GNUTAR, false));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path source = argv[1], out = argv[2];
  fs::remove_all(out);
  relay_seeds(source, out);
  toml_and_json_seeds(source, out);
  rules_seeds(out);
  package_seeds(out);
  return 0;
}
