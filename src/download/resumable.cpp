#include "download/resumable.h"

#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/atomic_write.h"
#include "core/file_read.h"
#include "core/file_writer.h"
#include "download/package_path.h"
#include "net/http_client.h"
#include "net/http_fetch.h"

namespace zevo {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kSizeRetryAfter = 1s;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The source's size, else the server's Content-Length, asked twice 1 s apart.
// A size of zero is no size: no package is empty. A HEAD answered with an
// error status fails with that status before the stamp is looked at.
Result<std::uint64_t> expected_total(const Src& src) {
  if (src.size && *src.size > 0) return *src.size;
  for (int ask = 0; ask < 2; ++ask) {
    if (ask > 0) std::this_thread::sleep_for(kSizeRetryAfter);
    const HeadAnswer head = head_content_length(src.url);
    if (head.status != 0 && (head.status < 200 || head.status > 299)) return fail(download_status_error(head.status));
    if (head.content_length && *head.content_length > 0) return *head.content_length;
  }
  return fail("offline");
}

// Keeps the partial package only when the stamp file names this very download.
Status claim_partial(const fs::path& part, const fs::path& from, const std::string& stamp) {
  auto current = read_file_bytes(from);
  if (current && *current && **current == stamp) return {};
  remove_quietly(part);
  return write_atomic(from, stamp);
}

std::uint64_t size_on_disk(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// One GET of the body, from `received` on.
struct BodyRun {
  BodyRun(const fs::path& part, const ProgressFn& progress, const std::atomic<bool>& cancel, std::uint64_t received,
          std::uint64_t total)
      : part(part), progress(progress), cancel(cancel), received(received), total(total) {}

  const fs::path& part;
  const ProgressFn& progress;
  const std::atomic<bool>& cancel;
  std::uint64_t received;
  const std::uint64_t total;

  FileWriter file;  // the partial package
  std::optional<SpeedMeter> meter;
  SlowDownloadState slow;
  bool cancelled = false;
  bool too_long = false;
  std::optional<long> bad_status;
  std::optional<std::string> file_error;

  bool on_head(const HttpResponse& head) {
    if (!head.ok()) {
      bad_status = head.status;
      return false;
    }
    // A server that ignores the range sends the whole package again.
    if (received > 0 && head.status != 206) received = 0;
    if (auto opened = file.open(part, received > 0); !opened) {
      file_error = opened.error();
      return false;
    }
    progress(downloading_progress(received, total, 0));
    meter.emplace(Clock::now(), received);
    return true;
  }

  bool on_chunk(std::string_view bytes) {
    if (cancel.load()) {
      cancelled = true;
      return false;
    }
    if (auto written = file.write(bytes); !written) {
      file_error = written.error();
      return false;
    }
    received += bytes.size();
    // More than announced can only be a wrong package: stop before it fills the disk.
    if (received > total) {
      too_long = true;
      return false;
    }
    if (meter->report_due(Clock::now(), received)) report();
    return true;
  }

  void report() {
    const double speed = meter->speed();
    progress(downloading_progress(received, total, speed));
    if (auto eta = slow_download_eta(slow, meter->last_report(), total - received, speed)) {
      Json payload = progress_phase("slow");
      payload["eta_sec"] = *eta;
      payload["speed"] = whole_speed(speed);
      progress(payload);
    }
  }
};

}  // namespace

std::string download_status_error(long status) { return fmt::format("status_{}", status); }

Result<DownloadDone> http_download_resumable(const fs::path& target, const Src& src, const ProgressFn& progress,
                                             const std::atomic<bool>& cancel) {
  const fs::path part = part_file_path(target);
  const fs::path from = from_file_path(target);
  const auto total = expected_total(src);
  if (!total) return fail(total.error());
  if (auto claimed = claim_partial(part, from, fmt::format("{}\n{}", src.url, *total)); !claimed) {
    return fail(claimed.error());
  }
  std::uint64_t received = size_on_disk(part);
  if (received > *total) {
    remove_quietly(part);
    received = 0;
  }
  if (received == *total) return DownloadDone{false};

  HttpRequest request{"GET", src.url, {}, {}, {}};
  if (received > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", received));
  BodyRun run(part, progress, cancel, received, *total);
  StreamHandlers handlers{[&](const HttpResponse& head) { return run.on_head(head); },
                          [&](std::string_view bytes) { return run.on_chunk(bytes); }};
  const auto answer = download_http_client().stream(request, handlers);

  if (run.cancelled) {
    (void)run.file.close();
    return DownloadDone{true};
  }
  if (run.file_error) return fail(*run.file_error);
  if (run.too_long) {
    (void)run.file.close();
    remove_quietly(part);
    return fail("size_mismatch");
  }
  if (run.bad_status) return fail(download_status_error(*run.bad_status));
  if (!answer) return fail("offline");
  if (auto closed = run.file.close(); !closed) return fail(closed.error());
  if (run.received < *total) return fail("offline");
  progress(downloading_progress(*total, *total, run.meter ? run.meter->speed() : 0));
  return DownloadDone{false};
}

}  // namespace zevo
