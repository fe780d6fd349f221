#include "testing/update_host.h"

#include <archive.h>
#include <archive_entry.h>

#include <nlohmann/json.hpp>

#include "updater/rollout.h"
#include "testing/temp_dir.h"

namespace zevo::testing {

namespace fs = std::filesystem;

FakeUpdateHost::FakeUpdateHost() {
  server_.on("GET", "/desktop/latest.json", [](const FakeRequest&, Reply& r) { r.send(404, ""); });
}

std::string FakeUpdateHost::package(const std::vector<PackageEntry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* sink, const void* bytes, size_t size) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(bytes), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (!e.link_to.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link_to.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.name == kUpdateProgram ? 0755 : 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(writer, entry);
    if (e.link_to.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

void FakeUpdateHost::make_bundle(const fs::path& bundle, const std::string& content) {
  write_file(bundle / kUpdateProgram, content);
  fs::permissions(bundle / kUpdateProgram, fs::perms::owner_all);
}

void FakeUpdateHost::publish(Release release) {
  const std::string comment = release.signed_comment.value_or("timestamp:1700000000\tfile:update.tar.gz\tversion:" + release.version + "\tplatform:linux-x86_64");
  const std::string signature = release.signature.value_or(key_.sign(release.package, false, comment));
  Json document = {{"version", release.version},
                   {"pub_date", "2025-01-02T03:04:05Z"},
                   {"platforms", {{"linux-x86_64", {{"url", package_url()}, {"signature", signature}}}}}};
  if (release.notes) document["notes"] = *release.notes;
  if (release.zevo) document["zevo"] = *release.zevo;
  publish_document(document.dump());
  server_.on("GET", "/pkg/update.tar.gz", [bytes = std::move(release.package)](const FakeRequest&, Reply& r) {
    r.send(200, bytes, {{"content-type", "application/gzip"}});
  });
}

void FakeUpdateHost::publish_document(std::string text) {
  server_.on("GET", "/desktop/latest.json", [text = std::move(text)](const FakeRequest&, Reply& r) { r.send(200, text); });
}

UpdaterConfig FakeUpdateHost::config(const fs::path& bundle) {
  UpdaterConfig config;
  config.endpoints = {document_url()};
  config.public_key = key_.public_key();
  config.current_version = "0.3.0";
  config.arch = "x86_64";
  config.bundle = bundle;
  config.executable = kUpdateProgram;
  config.timeout = std::chrono::seconds(5);
  config.restart = [slot = restarted_](const fs::path& program) -> Status {
    *slot = program;
    return {};
  };
  return config;
}

std::optional<fs::path> FakeUpdateHost::restarted() const { return *restarted_; }

int FakeUpdateHost::document_requests() const {
  int n = 0;
  for (const auto& request : server_.requests()) n += request.path() == "/desktop/latest.json";
  return n;
}

int FakeUpdateHost::package_requests() const {
  int n = 0;
  for (const auto& request : server_.requests()) n += request.path() == "/pkg/update.tar.gz";
  return n;
}

std::string id_in_bucket(unsigned bucket) {
  for (int n = 0;; ++n) {
    std::string id = "install-" + std::to_string(n);
    if (rollout_bucket(id) == bucket) return id;
  }
}

}  // namespace zevo::testing
