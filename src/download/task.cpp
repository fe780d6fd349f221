#include "download/task.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "app/switches.h"
#include "download/package_path.h"
#include "download/progress.h"
#include "download/resumable.h"
#include "download/sources.h"
#include "download/verify.h"

namespace zevo {

namespace fs = std::filesystem;

namespace {

// Releases the download slot however the task ends.
struct SlotHolder {
  std::atomic<bool>& running;
  ~SlotHolder() { running.store(false); }
};

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool cached_package_ok(const fs::path& target, bool skip_signature) {
  std::error_code ec;
  return fs::is_regular_file(target, ec) && codex_verify_package(target, official_codex_source(), skip_signature);
}

}  // namespace

Result<std::optional<fs::path>> codex_download_task(std::vector<Src> sources, App& app, bool bg) {
  if (app.state.download_running.exchange(true)) return fail("already");
  const SlotHolder slot{app.state.download_running};
  // A stop pressed before this download began is not meant for it.
  app.state.cancel_requested.exchange(false);

  const ProgressFn progress = emit_download_progress(app, bg);
  const fs::path target = codex_dmg_path(app);
  const bool skip_signature = dev_fake_install();
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (cached_package_ok(target, skip_signature)) return target;

  std::string last_failure = "offline";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Src& src = sources[i];
    if (i > 0) progress(progress_phase("switching"));
    auto done = http_download_resumable(target, src, progress, app.state.cancel_requested);
    if (!done) {
      if (done.error() != "offline") log_error(app, "下载 Codex：" + done.error());
      last_failure = done.error();
      continue;
    }
    if (done->cancelled) return std::nullopt;
    progress(progress_phase("verifying"));
    // A partial package gone missing spoils this source only.
    if (fs::rename(part_file_path(target), target, ec); ec) {
      log_error(app, "下载 Codex：" + ec.message());
      last_failure = ec.message();
      continue;
    }
    if (auto checked = codex_verify_package(target, src, skip_signature); !checked) {
      log_error(app, "下载 Codex：安装包没通过核对，已删掉（" + checked.error() + "）");
      remove_quietly(target);
      last_failure = "verify_failed";
      continue;
    }
    remove_quietly(from_file_path(target));
    return target;
  }
  return fail(last_failure);
}

}  // namespace zevo
