#include "testing/fake_http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace zevo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return lower(h.first) == lower(name); });
}

}  // namespace

std::string FakeRequest::path() const {
  return target.substr(0, target.find('?'));
}

std::string FakeRequest::header(std::string_view name) const {
  const std::string want = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == want) return value;
  }
  return "";
}

struct FakeHttpServer::State {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::condition_variable wake;  // pauses and stalls wait on it
  bool stopped = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler fallback;
  std::vector<FakeRequest> requests;
  std::size_t connections = 0;
  std::set<int> live_fds;
  // Connection threads still serving, by number. A thread that ends moves
  // itself to last_ended and joins the one that ended before it, so a server
  // that never stops holds a thread per connection it serves, and one more.
  std::map<std::size_t, std::thread> threads;
  std::thread last_ended;
  std::condition_variable thread_ended;

  void accept_next();
  void serve(tcp::socket socket);
  void end_thread(std::size_t id);
  Handler handler_for(const FakeRequest& request);
};

struct Reply::Impl {
  FakeHttpServer::State& state;
  tcp::socket& socket;
  bool head_only = false;   // a HEAD request: no body bytes
  bool keep_alive = true;
  bool answered = false;
  bool streaming = false;
  bool must_close = false;  // raw bytes or close(): the connection ends after the handler

  bool write(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) must_close = true;
    return !ec;
  }

  std::string head(int status, const HeaderList& headers) const {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status,
                                  std::string_view(http::obsolete_reason(static_cast<http::status>(status))));
    for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, value);
    if (!keep_alive) out += "Connection: close\r\n";
    return out;
  }

  // Waits until the server stops or `until` passes; true when stopped.
  bool wait_stopped(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(state.mutex);
    return state.wake.wait_until(lock, until, [&] { return state.stopped; });
  }
};

void Reply::send(int status, std::string_view body, const HeaderList& headers) {
  HeaderList all = headers;
  if (!has_header(all, "content-type")) all.emplace_back("Content-Type", "application/json");
  if (!has_header(all, "content-length")) all.emplace_back("Content-Length", std::to_string(body.size()));
  impl_.answered = true;
  std::string bytes = impl_.head(status, all) + "\r\n";
  if (!impl_.head_only) bytes += body;
  impl_.write(bytes);
}

void Reply::begin_stream(int status, const HeaderList& headers) {
  HeaderList all = headers;
  if (!has_header(all, "content-type")) all.emplace_back("Content-Type", "text/event-stream");
  all.emplace_back("Transfer-Encoding", "chunked");
  impl_.answered = true;
  impl_.streaming = true;
  impl_.write(impl_.head(status, all) + "\r\n");
}

bool Reply::chunk(std::string_view data) {
  if (impl_.must_close) return false;
  if (data.empty()) return true;  // an empty chunk would end the body
  return impl_.write(fmt::format("{:x}\r\n{}\r\n", data.size(), data));
}

void Reply::end_stream() {
  if (!impl_.streaming || impl_.must_close) return;
  impl_.streaming = false;
  impl_.write("0\r\n\r\n");
}

void Reply::raw(std::string_view bytes) {
  impl_.answered = true;
  impl_.must_close = true;
  impl_.write(bytes);
}

void Reply::pause(std::chrono::milliseconds duration) {
  impl_.wait_stopped(std::chrono::steady_clock::now() + duration);
}

void Reply::stall() {
  impl_.answered = true;
  impl_.must_close = true;
  const int fd = impl_.socket.native_handle();
  while (!impl_.wait_stopped(std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
  }
}

void Reply::close() {
  impl_.answered = true;
  impl_.must_close = true;
}

void FakeHttpServer::State::accept_next() {
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::lock_guard lock(mutex);
    if (stopped) return;
    const std::size_t id = connections++;
    live_fds.insert(socket.native_handle());
    threads.emplace(id, std::thread([this, id, s = std::move(socket)]() mutable {
      serve(std::move(s));
      end_thread(id);
    }));
    accept_next();
  });
}

Handler FakeHttpServer::State::handler_for(const FakeRequest& request) {
  std::lock_guard lock(mutex);
  if (requests.size() == kKeptRequests) requests.erase(requests.begin());
  requests.push_back(request);
  if (auto it = routes.find({request.method, request.path()}); it != routes.end()) return it->second;
  if (fallback) return fallback;
  return [](const FakeRequest&, Reply& reply) { reply.send(404, ""); };
}

void FakeHttpServer::State::serve(tcp::socket socket) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) break;
    const auto& msg = parser.get();
    FakeRequest request{std::string(msg.method_string()), std::string(msg.target()), {}, msg.body()};
    for (const auto& field : msg) request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));

    Reply::Impl impl{*this, socket};
    impl.head_only = msg.method() == http::verb::head;
    impl.keep_alive = msg.keep_alive();
    Reply reply(impl);
    handler_for(request)(request, reply);
    if (!impl.answered) reply.send(500, "fake server: the handler gave no answer", {{"Content-Type", "text/plain"}});
    if (impl.streaming) reply.end_stream();
    if (impl.must_close || !impl.keep_alive) break;
  }
  {
    std::lock_guard lock(mutex);
    live_fds.erase(socket.native_handle());
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void FakeHttpServer::State::end_thread(std::size_t id) {
  std::thread before;
  {
    std::lock_guard lock(mutex);
    auto it = threads.find(id);
    before = std::exchange(last_ended, std::move(it->second));
    threads.erase(it);
  }
  thread_ended.notify_all();
  if (before.joinable()) before.join();
}

FakeHttpServer::FakeHttpServer(Handler fallback) : state_(std::make_shared<State>()) {
  state_->fallback = std::move(fallback);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  state_->accept_next();
  state_->accept_thread = std::thread([s = state_.get()] { s->ioc.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  stop();
}

void FakeHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttpServer::set_fallback(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

std::uint16_t FakeHttpServer::port() const {
  return state_->port;
}

std::string FakeHttpServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", state_->port, path);
}

std::string FakeHttpServer::host() const {
  return fmt::format("127.0.0.1:{}", state_->port);
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

std::size_t FakeHttpServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::size_t FakeHttpServer::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads.size() + (state_->last_ended.joinable() ? 1 : 0);
}

void FakeHttpServer::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped) return;
    s.stopped = true;
    // Wakes blocked reads on the connection threads; each closes its own socket.
    for (int fd : s.live_fds) ::shutdown(fd, SHUT_RDWR);
  }
  s.wake.notify_all();
  asio::post(s.ioc, [&s] {
    boost::system::error_code ignored;
    s.acceptor.close(ignored);
  });
  s.accept_thread.join();
  std::thread last;
  {
    std::unique_lock lock(s.mutex);
    s.thread_ended.wait(lock, [&] { return s.threads.empty(); });
    last = std::move(s.last_ended);
  }
  // Each ended thread has joined the one before it.
  if (last.joinable()) last.join();
}

}  // namespace zevo::testing
