// FakeHttpServer: a real HTTP/1.1 server on 127.0.0.1 (ephemeral port) for
// network tests. Each request goes to a handler on the connection's own
// thread; the handler answers through a Reply, which can
//   - send a whole answer            reply.send(200, "{}")
//   - stream chunks with pauses      reply.begin_stream(200, {{"content-type", "text/event-stream"}});
//                                    reply.chunk("data: 1\n\n"); reply.pause(50ms); ...; reply.end_stream();
//   - answer slowly                  reply.pause(3s); reply.send(...)
//   - stall (hold, never answer)     reply.stall()
//   - close without answering        reply.close()
//   - write raw bytes                reply.raw("HTTP/1.1 200 OK\r\n...")
// A handler that returns without doing any of these answers 500.
// Connections are kept alive between requests; every request is recorded
// before its handler runs (the last kKeptRequests of them). stop() closes the
// port, so later connections are refused; pauses and stalls end at stop() too.
// A server that never stops (the fuzz targets' service) holds threads only
// for the connections it serves.
//
//   FakeHttpServer server;
//   server.on("GET", "/api/status", [](const FakeRequest&, Reply& r) { r.send(200, R"({"ok":true})"); });
//   fetch(server.url("/api/status"));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevo::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string method;
  std::string target;  // path with query, as sent
  HeaderList headers;  // names lower-cased, in the order received
  std::string body;

  std::string path() const;  // target without the query
  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
};

class Reply {
 public:
  struct Impl;
  explicit Reply(Impl& impl) : impl_(impl) {}

  // A whole answer with Content-Length. content-type defaults to application/json.
  void send(int status, std::string_view body, const HeaderList& headers = {});
  // Chunked answer: head now, then chunk() any number of times, then end_stream().
  void begin_stream(int status, const HeaderList& headers = {});
  // False once the client has gone away.
  bool chunk(std::string_view data);
  void end_stream();
  // Bytes written as they are (a broken or hand-made answer). The connection
  // is closed after the handler returns.
  void raw(std::string_view bytes);
  // Sleeps, or less when the server stops.
  void pause(std::chrono::milliseconds duration);
  // Holds the connection without answering until the client leaves or the server stops.
  void stall();
  // Closes the connection (after whatever was written).
  void close();

 private:
  Impl& impl_;
};

using Handler = std::function<void(const FakeRequest&, Reply&)>;

class FakeHttpServer {
 public:
  // Requests that no route matches go to fallback (default: 404 with an empty body).
  explicit FakeHttpServer(Handler fallback = {});
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Routes an exact method and path (query ignored); a later route for the same pair replaces it.
  void on(std::string method, std::string path, Handler handler);
  void set_fallback(Handler handler);

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}" followed by path.
  std::string url(std::string_view path = "") const;
  // "127.0.0.1:{port}"
  std::string host() const;

  // Requests recorded: a server that runs for long keeps only the latest.
  static constexpr std::size_t kKeptRequests = 1000;
  std::vector<FakeRequest> requests() const;
  void clear_requests();
  // Connections accepted so far (shows keep-alive reuse).
  std::size_t connections() const;
  // Connection threads not yet joined: those serving, and at most one that has ended.
  std::size_t threads() const;

  // Closes the listener and every connection; the port then refuses connections.
  void stop();

  struct State;  // implementation detail

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zevo::testing
