// ClientStream: one client connection of the relay as Beast reads and writes
// it. Every wait on the client has a limit, so a client that stops reading or
// sending costs its own connection, never the relay.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

namespace zevo {

class ClientStream {
 public:
  using Clock = std::chrono::steady_clock;
  using error_code = boost::system::error_code;

  // stall: how long one read or write may wait for the client to make room
  // or send more. blocked_since: while the client holds up a read or write,
  // when it began to (a steady clock count), else 0.
  ClientStream(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds stall,
               std::atomic<Clock::rep>& blocked_since);

  // Reads wait until this instant instead of one stall each (a request head); writes always wait one stall.
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    return transfer(false, [&](error_code& e) { return socket_.read_some(buffers, e); }, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    return transfer(true, [&](error_code& e) { return socket_.write_some(buffers, e); }, ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return or_throw([&](error_code& ec) { return read_some(buffers, ec); });
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return or_throw([&](error_code& ec) { return write_some(buffers, ec); });
  }

  int native_handle() { return socket_.native_handle(); }

 private:
  template <class Op>
  std::size_t transfer(bool write, Op op, error_code& ec) {
    while (true) {
      std::size_t n = op(ec);
      if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
        blocked_since_.store(0, std::memory_order_relaxed);
        return n;
      }
      if (!wait(write, ec)) return 0;
    }
  }
  template <class Op>
  static std::size_t or_throw(Op op) {
    error_code ec;
    std::size_t n = op(ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  // Waits until the socket is ready; false with ec set on a time-out or failure.
  bool wait(bool write, error_code& ec);

  boost::asio::ip::tcp::socket& socket_;
  std::chrono::milliseconds stall_;
  std::atomic<Clock::rep>& blocked_since_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace zevo
