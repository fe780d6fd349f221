#include "updater/package_download.h"

#include <fmt/format.h>

#include "core/file_writer.h"
#include "net/http_client.h"
#include "net/http_failure.h"
#include "net/http_fetch.h"

namespace zevo {

Status download_package(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                        std::chrono::milliseconds timeout, const ChunkCallback& on_chunk) {
  const HttpClient client(HttpTimeouts{timeout, std::nullopt, timeout});
  FileWriter out;
  if (auto opened = out.open(file, false, 0600); !opened) {
    return fail(fmt::format("下载更新：存不下安装包：{}", opened.error()));
  }
  std::optional<std::uint64_t> content_length;
  long status = 0;
  bool announced_too_large = false;
  std::optional<std::string> write_error;
  StreamHandlers handlers;
  handlers.on_head = [&](const HttpResponse& head) {
    status = head.status;
    if (auto value = head.header("Content-Length")) content_length = parse_content_length(*value);
    announced_too_large = content_length && *content_length > max_bytes;
    return head.ok() && !announced_too_large;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (auto written = out.write(chunk); !written) {
      write_error = written.error();
      return false;
    }
    on_chunk(chunk.size(), content_length);
    return true;
  };
  HttpRequest request;
  request.url = url;
  request.max_body = max_bytes;
  const auto result = client.stream(request, handlers);
  if (status != 0 && (status < 200 || status > 299)) return fail(fmt::format("下载更新：服务器回了 {}", status));
  if (announced_too_large || (!result && result.error() == TransportError::TooLarge)) {
    return fail(fmt::format("下载更新：安装包超过 {} MiB", max_bytes >> 20));
  }
  if (write_error) return fail(fmt::format("下载更新：存不下安装包：{}", *write_error));
  if (!result) return fail(fmt::format("下载更新：{}", network_error_text(result.error()).text));
  if (auto closed = out.close(); !closed) return fail(fmt::format("下载更新：存不下安装包：{}", closed.error()));
  return {};
}

}  // namespace zevo
