/*
 * Keeps the newest request records in a bounded ring and turns a record into JSON. One mutex
 * guards the deque and the push counter together, since fail() derives a record's position from
 * both.
 */
#include "relay/record.h"

#include <nlohmann/json.hpp>

namespace zevo {

std::uint64_t RecordRing::push(RelayRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
  while (records_.size() > kCapacity) records_.pop_front();
  // Returns the count before this push, so numbers start at 0 and go on rising when old records
  // drop out.
  return pushed_++;
}

void RecordRing::fail(std::uint64_t number, std::string error) {
  std::lock_guard lock(mutex_);
  // After 25 pushes with 20 kept, oldest is 5: number 6 sits at index 1, and number 2 is ignored.
  const std::uint64_t oldest = pushed_ - records_.size();
  if (number < oldest || number >= pushed_) return;
  auto& kept = records_[number - oldest].error;
  if (!kept) kept = std::move(error);
}

std::vector<RelayRecord> RecordRing::copy() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

Json record_json(const RelayRecord& r) {
  Json j = Json::object();
  j["at"] = r.at;
  j["model"] = r.model;
  j["status"] = r.status;
  j["first_ms"] = r.first_ms ? Json(*r.first_ms) : Json(nullptr);
  j["total_ms"] = r.total_ms;
  j["input"] = r.input;
  j["cache_read"] = r.cache_read;
  j["cache_write"] = r.cache_write;
  j["output"] = r.output;
  j["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return j;
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace zevo
