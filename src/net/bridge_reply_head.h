// The head of a bridge reply's text, {"cmd":"bridge_reply","args":{"id":..,
// "nonce":..,"payload":..}}, read when the text as a whole cannot be (a
// payload nested too deeply): the page writes id and nonce before the
// payload, so the call the reply was meant for is still known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

struct BridgeReplyHead {
  std::uint64_t id = 0;
  std::string nonce;
};

// The id and nonce read before the payload begins, or none when the text is
// no bridge reply or either is missing there.
std::optional<BridgeReplyHead> read_bridge_reply_head(std::string_view text);

}  // namespace zevo
