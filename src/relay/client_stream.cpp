/*
 * Makes the socket non-blocking and does the waiting with poll, so that a wait can end. The
 * header's transfer loop tries the socket first, calls wait when it would block, and tries again
 * once wait returns true.
 */
#include "relay/client_stream.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <boost/beast/core/error.hpp>

namespace zevo {

ClientStream::ClientStream(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds stall,
                           std::atomic<Clock::rep>& blocked_since)
    : socket_(socket), stall_(stall), blocked_since_(blocked_since) {
  // Reads and writes then return what they could do at once, and the waits are ours.
  error_code ec;
  socket_.non_blocking(true, ec);
}

bool ClientStream::wait(bool write, error_code& ec) {
  auto now = Clock::now();
  auto until = deadline_ && !write ? *deadline_ : now + stall_;
  Clock::rep none = 0;
  // Only a 0 is replaced, so a transfer that waits several times keeps the time of its first wait.
  blocked_since_.compare_exchange_strong(none, now.time_since_epoch().count(), std::memory_order_relaxed);
  pollfd p{socket_.native_handle(), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  while (true) {
    // Rounded up, so 0.4 ms left polls for 1 ms instead of ending early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) {
      ec = error_code(errno, boost::system::system_category());
      return false;
    }
  }
  ec = boost::beast::error::timeout;
  return false;
}

}  // namespace zevo
