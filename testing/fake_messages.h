// A Messages API answer for fakes: a streamed reply (message_start,
// content_block_start, text deltas, content_block_stop, message_delta,
// message_stop) when the request asks for "stream": true, else one message.
#pragma once

#include <string_view>

#include "testing/fake_http_server.h"

namespace zevo::testing {

void answer_messages(const FakeRequest& request, Reply& reply, std::string_view text);

}  // namespace zevo::testing
