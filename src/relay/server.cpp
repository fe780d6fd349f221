#include "relay/server.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <stop_token>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/small_thread.h"
#include "relay/client_stream.h"
#include "relay/handler.h"
#include "relay/settings.h"

namespace zevo {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// A request head is bounded by what the reader may buffer for it.
constexpr std::uint32_t kMaxHeadBytes = 417792;
// What a connection keeps for reading heads between requests.
constexpr std::size_t kConnectionBuffer = 4096;
// A connection's thread needs little stack: the heavy work is in the heap, and
// JSON walks stop at kJsonDepthLimit levels.
constexpr std::size_t kConnectionStack = std::size_t{512} << 10;

constexpr int kMallocArenas = 8;
// Large request bodies come from the heap and what one request frees serves
// the next: mapping and trimming them per request made fifty streams of 2 MB
// requests spend a third of their CPU in page faults. The heap goes back to
// the system once no request has been answered for kTrimAfter.
constexpr int kMallocMapAbove = 32 << 20;  // malloc's largest allowed
constexpr int kMallocKeep = 512 << 20;
// Keeps a thread arena's extra heaps once they are empty, where malloc would
// hand each back at once and fault it in again for the next large request.
constexpr int kMallocHeapPad = 64 << 20;
constexpr auto kTrimAfter = std::chrono::seconds(1);

// Waits without limit until the client sends something or goes away.
bool wait_for_request(ClientStream& stream) {
  pollfd p{stream.native_handle(), POLLIN, 0};
  while (true) {
    int r = ::poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Writes the relay's answers to one connection.
class SocketResponder : public RelayResponder, private ChunkSink {
 public:
  SocketResponder(ClientStream& socket, unsigned version, bool keep_alive, bool head_request)
      : socket_(socket), version_(version), keep_alive_(keep_alive), head_request_(head_request) {}

  // False once a write failed or the answer's end is the connection's end.
  bool reusable() const { return ok_ && keep_alive_; }
  // The answer will say that the connection ends with it.
  void close_after() { keep_alive_ = false; }

  void send_plain(unsigned status, std::string_view content_type, std::string body) override {
    http::response<http::string_body> res{static_cast<http::status>(status), version_};
    res.set(http::field::content_type, content_type);
    res.keep_alive(keep_alive_);
    res.body() = std::move(body);
    res.prepare_payload();
    error_code ec;
    if (head_request_) {
      http::response_serializer<http::string_body> sr{res};
      http::write_header(socket_, sr, ec);
    } else {
      http::write(socket_, res, ec);
    }
    ok_ = !ec;
  }

  ChunkSink& begin_stream(unsigned status, std::string_view content_type) override {
    http::response<http::empty_body> res{static_cast<http::status>(status), version_};
    res.set(http::field::content_type, content_type);
    res.set(http::field::cache_control, "no-cache");
    no_body_ = head_request_ || status / 100 == 1 || status == 204 || status == 304;
    // Without chunks (HTTP/1.0) the body ends with the connection.
    chunked_ = !no_body_ && version_ >= 11;
    if (!no_body_ && !chunked_) keep_alive_ = false;
    res.keep_alive(keep_alive_);
    if (chunked_) res.chunked(true);
    // The head waits for the body's first piece (or its end): one write, one packet.
    std::ostringstream head;
    head << res.base();
    head_ = head.str();
    return *this;
  }

  void end_stream() override {
    if (!ok_) return;
    error_code ec;
    if (chunked_) {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), http::make_chunk_last()), ec);
    } else {
      net::write(socket_, net::buffer(head_), ec);
    }
    head_.clear();
    ok_ = !ec;
  }

  void break_stream() override {
    keep_alive_ = false;
    if (!ok_ || head_.empty()) return;
    error_code ec;
    net::write(socket_, net::buffer(head_), ec);
    head_.clear();
    ok_ = !ec;
  }

 private:
  bool send(std::string chunk) override {
    if (!ok_) return false;
    if (no_body_ || chunk.empty()) return true;
    error_code ec;
    if (chunked_) {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), http::make_chunk(net::buffer(chunk))), ec);
    } else {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), net::buffer(chunk)), ec);
    }
    head_.clear();
    ok_ = !ec;
    return ok_;
  }

  ClientStream& socket_;
  unsigned version_;
  bool keep_alive_;
  bool head_request_;
  bool ok_ = true;
  bool chunked_ = false;
  bool no_body_ = false;
  std::string head_;  // a streamed answer's head, not yet written
};

RelayRequest head_of(const http::request<http::string_body>& msg) {
  RelayRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return req;
}

bool has_body(const http::request_parser<http::string_body>& parser) {
  return parser.chunked() || parser.content_length().value_or(0) > 0;
}

// Beast throws std::length_error for a field of 64 KiB or more, which it
// cannot store; that is a head (or trailer) too large, like one past the limit.
template <class Read>
error_code read_fields(Read&& read) {
  error_code ec;
  try {
    read(ec);
  } catch (const std::length_error&) {
    ec = http::error::header_limit;
  }
  return ec;
}

// A body of known length is read straight into its string, in reads as large
// as what is missing; a chunked one goes through the parser.
error_code read_body(ClientStream& stream, boost::beast::flat_buffer& buffer,
                     http::request_parser<http::string_body>& parser, std::string& body) {
  if (parser.chunked() || !parser.content_length()) {
    error_code ec = read_fields([&](error_code& e) { http::read(stream, buffer, parser, e); });
    if (!ec) body = std::move(parser.get().body());
    return ec;
  }
  auto size = static_cast<std::size_t>(*parser.content_length());
  error_code ec;
  // The reads fill the string; zeroing megabytes first would only cost time.
  body.resize_and_overwrite(size, [&](char* data, std::size_t) {
    std::size_t have = net::buffer_copy(net::buffer(data, size), buffer.data());
    buffer.consume(have);
    while (have < size && !ec) have += stream.read_some(net::buffer(data + have, size - have), ec);
    return have;
  });
  return ec;
}

// "Expect: 100-continue": the client waits for leave before it sends its body.
bool expects_continue(const http::request<http::string_body>& msg) {
  return msg.version() >= 11 && boost::beast::iequals(msg[http::field::expect], "100-continue");
}

bool send_continue(ClientStream& stream) {
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  error_code ec;
  net::write(stream, net::buffer(kContinue), ec);
  return !ec;
}

void refuse_fields(ClientStream& socket, const http::request_parser<http::string_body>& parser) {
  SocketResponder out(socket, parser.get().version(), false, parser.get().method() == http::verb::head);
  send_relay_error(out, 431, "too_large", "request header fields too large");
}

}  // namespace

struct RelayServer::Shared {
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  RelayTimeouts timeouts;
  std::shared_ptr<RelayState> state;
  std::stop_source stop;
  std::thread accept_thread;

  // A connection that waits for (or is reading) a request head may be closed
  // to make room, and so may one whose client holds up its answer or its
  // request's body; one whose request is with the service may not.
  struct Connection {
    int fd;
    bool waiting = true;
    std::chrono::steady_clock::time_point since;  // when it began to wait
    // The connection's ClientStream::blocked_since, owned by its thread,
    // which takes the connection out of the map before that ends.
    const std::atomic<std::chrono::steady_clock::rep>* blocked = nullptr;
  };

  std::mutex mutex;
  std::condition_variable idle;
  std::condition_variable quiet;  // wakes the trimmer
  bool trim_due = false;          // a request ended since the last trim
  std::chrono::steady_clock::time_point last_end;  // of a request, for the trimmer
  std::thread trimmer;
  std::map<std::uint64_t, Connection> connections;  // open connections by number
  std::uint64_t last_number = 0;
  std::size_t active = 0;  // connection threads still running
  // Connection threads are joined, so nothing of theirs outlives the server.
  std::map<std::uint64_t, SmallThread> threads;  // by connection number
  std::vector<std::uint64_t> finished;

  void join_finished();
  // Closes the connection whose client has kept it waiting longest; false when none may be closed.
  bool close_for_room();
  // Marks the connection waiting or answering; false once it was closed to make room.
  bool set_waiting(std::uint64_t number, bool waiting);

  void accept_loop();
  void trim_loop();
  bool answering() const;
  void request_ended();
  void serve(tcp::socket socket, std::uint64_t number);
  void serve_requests(ClientStream& stream, std::uint64_t number);
};

void RelayServer::Shared::accept_loop() {
  while (!stop.stop_requested()) {
    tcp::endpoint peer;
    socklen_t peer_size = peer.capacity();
    // Asio's accept leaves the new descriptor inheritable; accept4 does not.
    int fd = ::accept4(acceptor.native_handle(), peer.data(), &peer_size, SOCK_CLOEXEC);
    if (stop.stop_requested()) {
      if (fd >= 0) ::close(fd);
      return;
    }
    error_code ec;
    tcp::socket socket(io);
    if (fd >= 0) socket.assign(tcp::v4(), fd, ec);
    // Frames go out as they are written, not after the client's delayed ACK.
    if (fd >= 0 && !ec) socket.set_option(tcp::no_delay(true), ec);
    if (fd < 0 || ec) {
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    peer.resize(peer_size);
    if (!peer.address().is_loopback()) continue;  // the socket closes as it goes
    join_finished();
    std::lock_guard lock(mutex);
    // At the cap a silent connection gives way, so silent ones cannot lock clients out.
    if (connections.size() >= kMaxRelayConnections && !close_for_room()) continue;
    try {
      std::uint64_t number = ++last_number;
      SmallThread t(kConnectionStack, [this, number, s = std::move(socket)]() mutable { serve(std::move(s), number); });
      ++active;
      connections.emplace(number, Connection{fd, true, std::chrono::steady_clock::now()});
      threads.emplace(number, std::move(t));
    } catch (const std::system_error&) {
      // No thread to serve it (out of resources): the connection closes as it goes.
    }
  }
}

void RelayServer::Shared::join_finished() {
  std::vector<SmallThread> done;
  {
    std::lock_guard lock(mutex);
    for (auto number : finished) {
      auto it = threads.find(number);
      if (it == threads.end()) continue;
      done.push_back(std::move(it->second));
      threads.erase(it);
    }
    finished.clear();
  }
  for (auto& t : done) t.join();
}

bool RelayServer::Shared::close_for_room() {
  auto now = std::chrono::steady_clock::now();
  auto oldest = connections.end();
  std::chrono::steady_clock::time_point oldest_since;
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    std::chrono::steady_clock::time_point since = it->second.since;
    if (!it->second.waiting) {
      auto blocked = it->second.blocked ? it->second.blocked->load(std::memory_order_relaxed) : 0;
      since = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(blocked));
      if (blocked == 0 || now - since < timeouts.evictable) continue;
    }
    if (oldest == connections.end() || since < oldest_since) {
      oldest = it;
      oldest_since = since;
    }
  }
  if (oldest == connections.end()) return false;
  // Its thread wakes up to a closed socket and ends; the descriptor stays its own to close.
  ::shutdown(oldest->second.fd, SHUT_RDWR);
  connections.erase(oldest);
  return true;
}

bool RelayServer::Shared::set_waiting(std::uint64_t number, bool waiting) {
  std::lock_guard lock(mutex);
  auto it = connections.find(number);
  if (it == connections.end()) return false;
  it->second.waiting = waiting;
  if (waiting) {
    it->second.since = std::chrono::steady_clock::now();
    request_ended();
  }
  return true;
}

bool RelayServer::Shared::answering() const {
  for (const auto& [number, connection] : connections) {
    if (!connection.waiting) return true;
  }
  return false;
}

// Called with the mutex held.
void RelayServer::Shared::request_ended() {
  trim_due = true;
  last_end = std::chrono::steady_clock::now();
  quiet.notify_all();
}

void RelayServer::Shared::trim_loop() {
  std::unique_lock lock(mutex);
  while (!stop.stop_requested()) {
    quiet.wait(lock, [&] { return trim_due || stop.stop_requested(); });
    // A second without any request ending; a load's rounds keep their heap.
    for (auto due = last_end + kTrimAfter; !stop.stop_requested() && std::chrono::steady_clock::now() < due;
         due = last_end + kTrimAfter) {
      quiet.wait_until(lock, due, [&] { return stop.stop_requested(); });
    }
    if (stop.stop_requested()) return;
    trim_due = false;
    if (answering()) continue;  // its end asks again
    lock.unlock();
    malloc_trim(0);
    lock.lock();
  }
}

void RelayServer::Shared::serve(tcp::socket socket, std::uint64_t number) {
  std::atomic<std::chrono::steady_clock::rep> blocked{0};
  ClientStream stream(socket, timeouts.stall, blocked);
  {
    std::lock_guard lock(mutex);
    if (auto it = connections.find(number); it != connections.end()) it->second.blocked = &blocked;
  }
  try {
    serve_requests(stream, number);
  } catch (...) {
    // Whatever one connection meets ends that connection, never the app.
  }
  std::lock_guard lock(mutex);
  connections.erase(number);
  request_ended();
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
  --active;
  finished.push_back(number);
  idle.notify_all();
}

void RelayServer::Shared::serve_requests(ClientStream& stream, std::uint64_t number) {
  boost::beast::flat_buffer buffer;
  buffer.reserve(kConnectionBuffer);  // a usual head in one read
  // A fresh connection's first request must come within the head time-out;
  // later ones may wait as long as the client likes.
  stream.set_deadline(std::chrono::steady_clock::now() + timeouts.head);
  for (bool first = true; !stop.stop_requested(); first = false) {
    if (!first) {
      if (!set_waiting(number, true)) return;
      if (buffer.size() == 0 && !wait_for_request(stream)) return;
      stream.set_deadline(std::chrono::steady_clock::now() + timeouts.head);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeadBytes);
    parser.body_limit(boost::none);
    error_code ec = read_fields([&](error_code& e) { http::read_header(stream, buffer, parser, e); });
    if (ec == http::error::header_limit) refuse_fields(stream, parser);
    if (ec || !set_waiting(number, false)) return;
    // From here on each read and write may wait one stall for the client.
    stream.set_deadline(std::nullopt);

    RelayRequest request = head_of(parser.get());
    SocketResponder out(stream, parser.get().version(), parser.get().keep_alive(), request.method == "HEAD");
    if (auto refusal = check_relay_head(request, state->token)) {
      // A stranger gets its answer and nothing more: it may not hold the
      // connection with a stream of further requests.
      out.close_after();
      send_relay_error(out, refusal->status, refusal->kind, refusal->message);
      return;
    }
    bool too_large = parser.content_length().value_or(0) > kMaxRelayBody;
    if (!too_large && has_body(parser) && expects_continue(parser.get()) && !send_continue(stream)) return;
    if (!too_large) {
      parser.body_limit(kMaxRelayBody);
      ec = read_body(stream, buffer, parser, request.body);
    }
    if (ec == http::error::header_limit) {
      refuse_fields(stream, parser);
      return;
    }
    if (ec == boost::beast::error::timeout) return;  // the client stopped sending its body
    if (too_large || ec) {
      out.close_after();
      send_relay_error(out, 413, "too_large", "request too large");
      return;
    }
    relay_handle_request(std::move(request), *state, out, stop.get_token());
    if (!out.reusable()) return;
    if (buffer.size() == 0 && buffer.capacity() > kConnectionBuffer) {
      buffer.shrink_to_fit();  // a large head once does not stay with the connection
      buffer.reserve(kConnectionBuffer);
    }
  }
}

RelayServer::RelayServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

RelayServer::~RelayServer() { stop(); }

std::unique_ptr<RelayServer> RelayServer::bind(std::uint16_t port, RelayTimeouts timeouts) {
  auto shared = std::make_shared<Shared>();
  shared->timeouts = timeouts;
  for (std::uint16_t candidate : candidate_ports(port)) {
    error_code ec;
    tcp::acceptor acceptor(shared->io);
    // Close-on-exec from the start, so no child started meanwhile keeps the port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    acceptor.assign(tcp::v4(), fd, ec);
    if (ec) ::close(fd);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), candidate), ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) continue;
    shared->port = acceptor.local_endpoint(ec).port();
    if (ec) continue;
    shared->acceptor = std::move(acceptor);
    return std::unique_ptr<RelayServer>(new RelayServer(std::move(shared)));
  }
  return nullptr;
}

std::uint16_t RelayServer::port() const { return shared_->port; }

void RelayServer::start(std::shared_ptr<RelayState> state) {
  // Each connection thread would get a malloc arena of its own (up to eight
  // per core) and keep it after its stream. Eight for the process: an open
  // stream costs about a third less memory, what one frees serves the next,
  // and fifty streams at once still rarely wait for an arena's lock (two
  // made the converted road's CPU per stream three times as high).
  mallopt(M_ARENA_MAX, kMallocArenas);
  mallopt(M_MMAP_THRESHOLD, kMallocMapAbove);
  mallopt(M_TRIM_THRESHOLD, kMallocKeep);
  mallopt(M_TOP_PAD, kMallocHeapPad);
  shared_->state = std::move(state);
  shared_->accept_thread = std::thread([shared = shared_] { shared->accept_loop(); });
  shared_->trimmer = std::thread([shared = shared_] { shared->trim_loop(); });
}

void RelayServer::stop() {
  if (!shared_ || shared_->stop.stop_requested()) return;
  shared_->stop.request_stop();
  // Shutting the sockets down wakes the threads blocked on them.
  ::shutdown(shared_->acceptor.native_handle(), SHUT_RDWR);
  if (shared_->accept_thread.joinable()) shared_->accept_thread.join();
  {
    std::lock_guard lock(shared_->mutex);  // the trimmer is waiting or sees the stop
    shared_->quiet.notify_all();
  }
  if (shared_->trimmer.joinable()) shared_->trimmer.join();
  error_code ec;
  shared_->acceptor.close(ec);
  {
    std::unique_lock lock(shared_->mutex);
    for (const auto& [number, connection] : shared_->connections) ::shutdown(connection.fd, SHUT_RDWR);
    shared_->idle.wait(lock, [&] { return shared_->active == 0; });
  }
  shared_->join_finished();
}

}  // namespace zevo
