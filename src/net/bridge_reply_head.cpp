/*
 * Recovers a reply's id and nonce by streaming the text through a SAX handler whose callbacks end
 * the parse by returning false. Nesting depth and the last key seen decide which scalars are kept.
 * The parse's own result is ignored, because stopping early is the normal outcome; head() judges
 * what was gathered by then.
 */
#include "net/bridge_reply_head.h"

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace zevo {
namespace {

// Keeps the members it needs and stops at the payload, the first thing that
// does not belong in the head, or the first error. Builds no tree.
class HeadReader {
 public:
  bool null() { return scalar(Json()); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return scalar(v); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    ++depth_;
    // The depth is raised before this check, so the root object passes as 1 and args as 2; an
    // object anywhere else ends the parse.
    return depth_ == 1 || (depth_ == 2 && key_ == "args");
  }
  bool key(Json::string_t& k) {
    key_ = k;
    return !(depth_ == 2 && k == "payload");
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return false; }
  bool end_array() { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<BridgeReplyHead> head() const {
    // The parser reports a non-negative integer as unsigned, so an id of 7 passes while -7, 7.0 or
    // "7" yields none.
    if (cmd_ != "bridge_reply" || !id_.is_number_unsigned() || !nonce_.is_string()) return std::nullopt;
    return BridgeReplyHead{id_.get<std::uint64_t>(), nonce_.get<std::string>()};
  }

 private:
  bool scalar(Json v) {
    if (depth_ == 1 && key_ == "cmd") cmd_ = std::move(v);
    if (depth_ == 2 && key_ == "id") id_ = std::move(v);
    if (depth_ == 2 && key_ == "nonce") nonce_ = std::move(v);
    return depth_ > 0;
  }

  int depth_ = 0;
  std::string key_;
  Json cmd_, id_, nonce_;
};

}  // namespace

std::optional<BridgeReplyHead> read_bridge_reply_head(std::string_view text) {
  HeadReader reader;
  (void)Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/false);
  return reader.head();
}

}  // namespace zevo
