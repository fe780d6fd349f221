// RelayRecord: what one converted request did, and the ring of the newest
// records that relay_info and the diagnostics read.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace zevo {

struct RelayRecord {
  std::int64_t at = 0;  // seconds since the Unix epoch when the request was sent
  std::string model;
  std::uint16_t status = 0;  // 0 while running, 200 when the reply pump ended, else the failure's status
  std::optional<std::uint64_t> first_ms;  // to the first content delta read from the service
  std::uint64_t total_ms = 0;
  std::uint64_t input = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t output = 0;
  std::optional<std::string> error;
};

// A record's error when the answer could not reach the client: it stopped
// reading for the no-progress limit, or it closed or broke the connection.
inline constexpr std::string_view kClientStoppedReading = "客户端不再接收，超时断开";
inline constexpr std::string_view kClientLeft = "客户端中途断开";

// The ring of recent records, shared by every request (oldest first, at most 20).
class RecordRing {
 public:
  static constexpr std::size_t kCapacity = 20;
  // Adds a record; the number it returns lets fail() find it later.
  std::uint64_t push(RelayRecord record);
  // Gives the record pushed as number this error, unless it has one already
  // or the ring no longer keeps it.
  void fail(std::uint64_t number, std::string error);
  std::vector<RelayRecord> copy() const;

 private:
  mutable std::mutex mutex_;
  std::deque<RelayRecord> records_;
  std::uint64_t pushed_ = 0;
};

inline void push_relay_record(RecordRing& ring, RelayRecord record) { ring.push(std::move(record)); }
inline std::vector<RelayRecord> relay_records(const RecordRing& ring) { return ring.copy(); }

// {"at","model","status","first_ms","total_ms","input","cache_read","cache_write","output","error"};
// absent first_ms and error are null.
Json record_json(const RelayRecord& record);

// Whole milliseconds from start to now on the monotonic clock (the remainder dropped).
std::uint64_t ms_since(std::chrono::steady_clock::time_point start);

}  // namespace zevo
