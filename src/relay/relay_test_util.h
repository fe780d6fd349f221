// A client connection and a running relay in front of a fake service, for the relay's socket tests.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relay/server.h"
#include "testing/fake_http_server.h"

namespace zevo::relay_testing {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::Reply;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// How long a test waits for what the relay will do: far above the work, which
// grows with the machine's load (and several times under the sanitizers).
constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

struct Answer {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

// One client connection to the relay; requests go out and answers come back in order.
class Conn {
 public:
  explicit Conn(std::uint16_t port) : socket_(io_) { socket_.connect({net::ip::make_address("127.0.0.1"), port}); }

  void write(const std::string& method, const std::string& target, const testing::HeaderList& headers = {},
             const std::string& body = "") {
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    http::write(socket_, req);
  }
  Answer read() {
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    return {res.result_int(), std::string(res[http::field::content_type]), res.body()};
  }
  Answer request(const std::string& method, const std::string& target, const testing::HeaderList& headers = {},
                 const std::string& body = "") {
    write(method, target, headers, body);
    return read();
  }
  void write_raw(std::string_view bytes) { net::write(socket_, net::buffer(bytes)); }
  // Bytes as they come, at least one unless the connection has ended.
  std::string read_raw() {
    std::string out(4096, '\0');
    boost::system::error_code ec;
    out.resize(socket_.read_some(net::buffer(out), ec));
    return out;
  }
  // Everything until the relay closes the connection, unparsed.
  std::string read_to_end() {
    std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    for (std::string more; !(more = read_raw()).empty();) out += more;
    return out;
  }
  void close() { socket_.close(); }
  // True once the relay has sent something (or closed) within limit.
  bool readable_within(std::chrono::milliseconds limit = kPatience) {
    if (buffer_.size() > 0) return true;
    pollfd p{socket_.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  // True when the relay has closed this connection (within limit).
  bool closed_by_peer(std::chrono::milliseconds limit = kPatience) {
    if (!readable_within(limit)) return false;
    char c;
    boost::system::error_code ec;
    socket_.read_some(net::buffer(&c, 1), ec);
    return ec == net::error::eof || ec == net::error::connection_reset;
  }

 private:
  net::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// This process's descriptors of sockets bound to the port on IPv4: the relay's
// listener and the connections it accepted.
inline std::vector<int> socket_fds_on_port(std::uint16_t port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0 || addr.sin_family != AF_INET) continue;
    if (ntohs(addr.sin_port) == port) found.push_back(fd);
  }
  return found;
}

inline std::string path(const std::string& rest) { return std::string("/") + kToken + "/v1/" + rest; }

struct RelayFixture : ::testing::Test {
  FakeHttpServer upstream;
  std::shared_ptr<RelayState> state;
  std::unique_ptr<RelayServer> server;

  RelayFixture() {
    state = std::make_shared<RelayState>(kToken, 0, relay_http_client(),
                                         RelayBases{upstream.url("/v1"), upstream.url("")});
    // No short limits: on a busy machine a test's next step may come late.
    server = start_server({});
  }
  ~RelayFixture() override {
    server->stop();
    upstream.stop();
  }
  Conn connect() { return Conn(server->port()); }
  // A relay of its own on the fixture's state, stopped before the fixture's service.
  std::unique_ptr<RelayServer> start_server(RelayTimeouts timeouts) {
    auto s = RelayServer::bind(0, timeouts);
    EXPECT_TRUE(s);
    if (s) s->start(state);
    return s;
  }
};

}  // namespace zevo::relay_testing
