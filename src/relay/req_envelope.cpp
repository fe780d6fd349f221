/*
 * Packs thinking text and its signature, or redacted data, into one printable string and unpacks
 * it into a content block. Both writers go through seal, and read_envelope reverses it, giving
 * none at the first step that does not fit.
 */
#include "relay/req_envelope.h"

#include <sodium.h>

#include "core/json_limited.h"
#include "core/json_writer.h"

namespace zevo {
namespace {

constexpr std::string_view kPrefix = "zevo1:";

std::string seal(const Json& object) {
  std::string raw = json_compact(object);
  std::string out(kPrefix);
  std::size_t prefix = out.size();
  std::size_t encoded = sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL);  // with its NUL
  out.resize(prefix + encoded);
  sodium_bin2base64(out.data() + prefix, encoded, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the NUL that sodium writes: 10 bytes of JSON encode to 16 characters plus the NUL, and
  // 16 stay after the prefix.
  out.resize(prefix + encoded - 1);
  return out;
}

// Null means missing or not a string, which keeps an empty string apart as a real value. The
// pointer lives only as long as object.
const std::string* text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string thinking_envelope(std::string_view thinking, std::string_view signature) {
  return seal(Json{{"t", thinking}, {"s", signature}});
}

std::string redacted_envelope(std::string_view data) { return seal(Json{{"r", data}}); }

std::optional<Json> read_envelope(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::string_view b64 = text.substr(kPrefix.size());
  // Four characters give three bytes, and the extra 3 cover a partial group.
  std::string raw(b64.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Decoding can stop early at a foreign character and still report success, so end must also have
  // reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), b64.data(), b64.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return std::nullopt;
  }
  raw.resize(len);
  Json object = parse_json_limited(raw);
  if (!object.is_object()) return std::nullopt;
  if (const auto* r = text_member(object, "r")) return Json{{"type", "redacted_thinking"}, {"data", *r}};
  const auto* t = text_member(object, "t");
  const auto* s = text_member(object, "s");
  if (!t || !s) return std::nullopt;
  return Json{{"type", "thinking"}, {"thinking", *t}, {"signature", *s}};
}

}  // namespace zevo
