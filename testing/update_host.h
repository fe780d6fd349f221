// FakeUpdateHost: a local update host on 127.0.0.1 for self-update tests. It
// serves the update document at /desktop/latest.json and the package at
// /pkg/update.tar.gz, signs packages with a throwaway minisign key, and makes
// a small app bundle to update.
//
//   FakeUpdateHost host;
//   host.publish({.version = "0.4.0", .package = FakeUpdateHost::package({{"zevo-api-desktop", "new"}})});
//   app.upd.config.set(std::make_shared<UpdaterConfig>(host.config(bundle)));
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "testing/fake_http_server.h"
#include "testing/minisign_fixture.h"
#include "updater/config.h"

namespace zevo::testing {

inline constexpr const char* kUpdateProgram = "zevo-api-desktop";

// One member of a test package: a file (the program gets mode 0755, others
// 0644), or a symbolic link when link_to is set. The name is used verbatim.
struct PackageEntry {
  std::string name;
  std::string content;
  std::string link_to;
};

struct Release {
  std::string version = "0.4.0";
  std::string package{};                           // the bytes served
  std::optional<std::string> notes = "修了一些问题";
  std::optional<Json> zevo{};                      // the "zevo" object, e.g. {"rollout": 0.5}
  std::optional<std::string> signed_comment{};     // trusted comment; default names the version and linux-x86_64
  std::optional<std::string> signature{};          // overrides the real signature (base64)
};

class FakeUpdateHost {
 public:
  FakeUpdateHost();
  // False when minisign is missing.
  bool ok() const { return key_.ok(); }

  // A .tar.gz holding the entries in order.
  static std::string package(const std::vector<PackageEntry>& entries);
  // Creates a bundle folder holding kUpdateProgram with content.
  static void make_bundle(const std::filesystem::path& bundle, const std::string& content);

  // Serves the release from now on.
  void publish(Release release);
  // Serves this exact text as the document.
  void publish_document(std::string text);

  // Endpoints on this host, the throwaway key, version "0.3.0", the bundle,
  // a restart that records its target, and a short time-out.
  UpdaterConfig config(const std::filesystem::path& bundle);
  std::optional<std::filesystem::path> restarted() const;

  FakeHttpServer& server() { return server_; }
  const MinisignKey& key() const { return key_; }
  std::string document_url() const { return server_.url("/desktop/latest.json"); }
  std::string package_url() const { return server_.url("/pkg/update.tar.gz"); }
  // Requests so far for the document and for the package.
  int document_requests() const;
  int package_requests() const;

 private:
  MinisignKey key_;
  FakeHttpServer server_;
  std::shared_ptr<std::optional<std::filesystem::path>> restarted_ = std::make_shared<std::optional<std::filesystem::path>>();
};

// The first id "install-N" whose roll-out bucket is bucket (long enough to be kept when stored).
std::string id_in_bucket(unsigned bucket);

}  // namespace zevo::testing
