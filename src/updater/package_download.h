// Downloading an update package into a file, with a callback per chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace zevo {

// Called for every chunk: its length and the answer's Content-Length (none
// when missing or not an unsigned number).
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)>;

// Writes the package into file (0600, replacing what was there). At most
// `timeout` to connect and between two reads. The update document is not
// signed and may name any address, so the download stops at max_bytes
// (announced or received) instead of growing without end.
// Errors: "下载更新：网络：{}", "下载更新：服务器回了 {status}",
// "下载更新：安装包超过 {} MiB", "下载更新：存不下安装包：{}".
Status download_package(const std::string& url, const std::filesystem::path& file, std::uint64_t max_bytes,
                        std::chrono::milliseconds timeout, const ChunkCallback& on_chunk);

}  // namespace zevo
