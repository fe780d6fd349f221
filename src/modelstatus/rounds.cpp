/*
 * Turns status-lite texts into rounds, keeps the last two, and picks the models to avoid from
 * them. A merge parses the text into a round, loads the stored pair on first use, shifts the
 * current round to previous and writes the pair back. The choice of models then compares the two
 * rounds with the present statuses. The file reader is strict, so one bad part discards the whole
 * file, while the status-text reader skips bad entries. The store's mutex guards its path and its
 * rounds.
 */
#include "modelstatus/rounds.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/atomic_write.h"
#include "core/file_read.h"
#include "core/json_limited.h"
#include "net/json_fields.h"

namespace zevo {
namespace {

// Builds the DOM like the library does, but fails on a key repeated within
// one object, which the library would silently accept.
class UniqueKeySax {
 public:
  using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;
  // The false turns off exceptions in the library's DOM builder, so a parse failure comes back as
  // a return value.
  explicit UniqueKeySax(Json& out) : dom_(out, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  // Returning false stops the parse, which parse_unique_keys reports as none. Only the innermost
  // open object is checked, so {"a":{"a":1}} passes and {"a":1,"a":2} fails.
  bool key(Json::string_t& k) {
    if (!keys_.back().insert(k).second) return false;
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  DomParser dom_;
  // One set for each object still open, innermost last; start_object and end_object must stay
  // paired for back() to be valid.
  std::vector<std::set<std::string>> keys_;
};

// The depth check comes before the parse, so a text it reports is never built into a DOM. The
// final true makes the parser strict: text after the JSON value is an error.
std::optional<Json> parse_unique_keys(std::string_view text) {
  if (json_too_deep_at(text)) return std::nullopt;
  Json out;
  UniqueKeySax sax(out);
  if (!Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  return out;
}

// A round of the file; the outer optional is the validity, the inner one null.
std::optional<std::optional<Round>> round_of_file(const Json& v) {
  // A null is a valid but absent round, so the outer optional is filled and the inner one is
  // empty.
  if (v.is_null()) return std::optional<Round>{};
  const Json* at = nullptr;
  const Json* next = nullptr;
  const Json* down = nullptr;
  if (v.is_array()) {
    if (v.size() != 3) return std::nullopt;
    at = &v[0];
    next = &v[1];
    down = &v[2];
  } else if (v.is_object()) {
    // "next" may be missing, but the other two must be present, because operator[] on a const
    // object requires an existing key.
    if (!v.contains("at") || !v.contains("down")) return std::nullopt;
    at = &v["at"];
    down = &v["down"];
    if (v.contains("next")) next = &v["next"];
  } else {
    return std::nullopt;
  }
  Round r;
  auto a = json_int64(*at);
  if (!a) return std::nullopt;
  r.at = *a;
  // A null "next" counts as missing, while one that json_int64 does not accept invalidates the
  // round.
  if (next && !next->is_null()) {
    r.next = json_int64(*next);
    if (!r.next) return std::nullopt;
  }
  if (!down->is_array()) return std::nullopt;
  for (const Json& pair : *down) {
    // One malformed pair rejects the whole round, and through parse_rounds_file the other round
    // with it.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) return std::nullopt;
    auto t = json_int64(pair[1]);
    if (!t) return std::nullopt;
    r.down.emplace_back(pair[0].get<std::string>(), *t);
  }
  return std::optional<Round>{std::move(r)};
}

Json round_to_json(const std::optional<Round>& r) {
  if (!r) return nullptr;
  Json down = Json::array();
  for (const auto& [id, t] : r->down) down.push_back(Json::array({id, t}));
  Json j = Json::object();
  j["at"] = r->at;
  j["next"] = r->next ? Json(*r->next) : Json(nullptr);
  j["down"] = std::move(down);
  return j;
}

// A file that cannot be read and one that is invalid both give two absent rounds, so the next
// accepted merge starts afresh and overwrites the file.
Rounds load_rounds_file(const std::filesystem::path& path) {
  auto text = read_file_or_none(path);
  if (!text) return {};
  return parse_rounds_file(*text).value_or(Rounds{});
}

// The window within which the newer round counts as the older one's successor.
bool successive(const Round& prev, const Round& cur) {
  std::int64_t gap = 0;
  // Rejects equal or reversed times as well as a difference that does not fit 64 bits.
  if (__builtin_sub_overflow(cur.at, prev.at, &gap) || gap <= 0) return false;
  std::int64_t window = 5400;
  std::int64_t interval = 0;
  // The planned interval is used only between 5 minutes and 6 hours; otherwise the default window
  // stays.
  if (prev.next && !__builtin_sub_overflow(*prev.next, prev.at, &interval) && interval >= 300 && interval <= 21600) {
    window = 3 * interval;
  }
  std::int64_t twice = 0;
  if (__builtin_mul_overflow(gap, 2, &twice)) return false;
  // Comparing twice the gap allows one and a half intervals without fractions. With an interval of
  // 3600 the window is 10800, so a gap of 5400 passes and 5401 does not. With the default window
  // the limit is 2700 seconds.
  return twice <= window;
}

}  // namespace

std::optional<Rounds> parse_rounds_file(std::string_view text) {
  auto doc = parse_unique_keys(text);
  if (!doc) return std::nullopt;
  const Json* prev = nullptr;
  const Json* cur = nullptr;
  // Static because prev and cur may point to it; a missing key is thereby read like an explicit
  // null.
  static const Json kNull;
  if (doc->is_array()) {
    if (doc->size() != 2) return std::nullopt;
    prev = &(*doc)[0];
    cur = &(*doc)[1];
  } else if (doc->is_object()) {
    prev = doc->contains("prev") ? &(*doc)["prev"] : &kNull;
    cur = doc->contains("cur") ? &(*doc)["cur"] : &kNull;
  } else {
    return std::nullopt;
  }
  auto p = round_of_file(*prev);
  auto c = round_of_file(*cur);
  if (!p || !c) return std::nullopt;
  return Rounds{std::move(*p), std::move(*c)};
}

// Writes the object form that parse_rounds_file reads back. The replace handler substitutes
// invalid UTF-8 in an id, where the default handler would throw.
std::string serialize_rounds(const Rounds& rounds) {
  Json j = Json::object();
  j["prev"] = round_to_json(rounds.prev);
  j["cur"] = round_to_json(rounds.cur);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Round> round_from_status_text(std::string_view text) {
  Json doc = parse_json_limited(text);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto schema = doc.find("schema");
  // A schema written as 1.0 is a float in the DOM and is refused.
  if (schema == doc.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return std::nullopt;
  const std::optional<std::int64_t> at = json_time(json_member(doc, "checked_at"));
  auto models = doc.find("models");
  if (!at || models == doc.end() || !models->is_array()) return std::nullopt;
  Round r;
  r.at = *at;
  // A missing or unparseable next time is tolerated, and successive then falls back on its default
  // window.
  r.next = json_time(json_member(doc, "next_check_at"));
  for (const Json& entry : *models) {
    if (!entry.is_object()) continue;
    auto status = entry.find("status");
    if (status == entry.end() || !status->is_string()) continue;
    // Only down models are recorded, so a model absent from the list was either not down or had an
    // unusable entry.
    if (status_level(status->get_ref<const std::string&>()) != StatusLevel::down) continue;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    const std::optional<std::int64_t> own = json_time(json_member(entry, "checked_at"));
    // A model's own check time is preferred because persistent_down_models compares these times;
    // the round's time stands in when there is none.
    r.down.emplace_back(id->get<std::string>(), own ? *own : r.at);
  }
  return r;
}

std::vector<std::string> persistent_down_models(const StatusMap& statuses, const Rounds& rounds) {
  std::set<std::string, std::less<>> confirmed;
  if (rounds.prev && rounds.cur && successive(*rounds.prev, *rounds.cur)) {
    for (const auto& [id, t] : rounds.cur->down) {
      // The model's check time must have advanced as well. If both rounds carry the same time for
      // a model, one check was reported twice and confirms nothing.
      bool later = std::any_of(rounds.prev->down.begin(), rounds.prev->down.end(),
                               [&](const auto& p) { return p.first == id && t > p.second; });
      if (later) confirmed.insert(id);
    }
  }
  std::vector<std::string> out;
  for (const auto& [id, s] : statuses) {
    bool down = s.state == StatusLevel::down && confirmed.contains(id);
    // Availability counts whatever the state is and needs no rounds. Both values must be present:
    // 4 checks at 49.9 qualify, but 3 checks or exactly 50.0 do not.
    bool poor = s.availability_checks && *s.availability_checks >= 4 && s.availability_pct && *s.availability_pct < 50.0;
    if (down || poor) out.push_back(id);
  }
  return out;  // the map is already in byte order
}

std::optional<std::string> name_if_not_listed(const std::optional<std::string>& name,
                                              const std::vector<std::string>& list) {
  if (!name || std::find(list.begin(), list.end(), *name) != list.end()) return std::nullopt;
  return name;
}

void RoundsStore::set_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // Set the path before the first merge: once rounds_ is filled the file is no longer read, only
  // written.
  if (!path_) path_ = std::move(path);
}

void RoundsStore::merge(std::string_view status_text) {
  // Parsing happens before the lock is taken, so snapshot callers don't wait for it.
  auto round = round_from_status_text(status_text);
  if (!round) return;
  std::lock_guard lock(mutex_);
  if (!rounds_) rounds_ = path_ ? load_rounds_file(*path_) : Rounds{};
  // Cached texts are merged again on each fetch. Without this test a repeat would push the same
  // round into prev and lose the real predecessor.
  if (rounds_->cur && rounds_->cur->at >= round->at) return;
  rounds_->prev = std::move(rounds_->cur);
  rounds_->cur = std::move(*round);
  if (!path_) return;
  std::error_code ec;
  // The error_code overload keeps a failure from throwing; the write is attempted regardless.
  std::filesystem::create_directories(path_->parent_path(), ec);
  (void)write_atomic(*path_, serialize_rounds(*rounds_));  // a failed write keeps the rounds in memory
}

// Does not load the file, so stored rounds appear only after a merge has read them.
Rounds RoundsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return rounds_.value_or(Rounds{});
}

RoundsStore& status_rounds() {
  static RoundsStore store;
  return store;
}

void set_status_rounds_path(std::filesystem::path path) { status_rounds().set_path(std::move(path)); }
void merge_status_rounds(std::string_view status_text) { status_rounds().merge(status_text); }
Rounds status_rounds_snapshot() { return status_rounds().snapshot(); }

}  // namespace zevo
