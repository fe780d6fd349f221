#include "relay/server.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/small_thread.h"
#include "relay/client_stream.h"
#include "relay/connection.h"
#include "relay/settings.h"

namespace zevo {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

// A connection's thread needs little stack: the heavy work is in the heap, and
// JSON walks stop at kJsonDepthLimit levels.
constexpr std::size_t kConnectionStack = std::size_t{512} << 10;
// Workers waiting in accept at once: two take connections that come one
// after another in turn, neither waking a third.
constexpr std::size_t kAcceptors = 2;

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

}  // namespace

struct RelayServer::Shared {
  using Clock = std::chrono::steady_clock;

  net::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  RelayTimeouts timeouts;
  std::shared_ptr<RelayState> state;
  std::stop_source stop;

  // A connection that waits for (or is reading) a request head may be closed
  // to make room, and so may one whose client holds up its answer or its
  // request's body; one whose request is with the service may not.
  struct Connection {
    int fd;
    bool waiting = true;
    Clock::time_point since;  // when it began to wait
    // Its ClientStream's blocked_since, owned by its thread, which takes the
    // connection out of the map before that ends.
    const std::atomic<Clock::rep>* blocked;
  };

  std::mutex mutex;
  std::map<std::uint64_t, Connection> connections;  // open connections by number
  std::uint64_t last_number = 0;
  std::size_t answering = 0;  // connections whose request is being answered

  // The trimmer hands the heap back once the relay has been idle for kTrimAfter.
  std::thread trimmer;
  std::condition_variable quiet;  // wakes the trimmer
  bool trim_due = false;          // the relay went idle since the last trim
  Clock::time_point idle_since;   // when it last did

  // Workers: up to kAcceptors at a time wait in accept; the others wait
  // their turn on a stack, so a burst's next connection goes to the worker
  // that served last, and workers left unused for timeouts.idle_thread end.
  // Only the last acceptor to take a connection hands the lead on, to the top
  // of the stack or to a new worker: one connection after another then goes
  // to the acceptors in turn and wakes nobody else (waking another thread as
  // a connection comes in delayed its first byte by a few tenths of a
  // millisecond on an idle machine). Acceptors never time out, so an idle
  // relay does not wake up. Workers are joined, so nothing of theirs
  // outlives the server.
  struct Follower {
    std::condition_variable wake;
    bool lead = false;
  };
  std::size_t workers = 0;    // running
  std::size_t accepting = 0;  // workers in accept, or about to be
  std::vector<Follower*> followers;  // waiting for the lead, most recent last
  std::uint64_t last_worker = 0;
  std::map<std::uint64_t, SmallThread> threads;  // by worker number
  std::vector<std::uint64_t> finished;           // ended, to be joined
  std::condition_variable all_ended;

  // Starts a worker. When the system has no thread to give, none starts and
  // the worker that asked leads again once it has served.
  void start_worker();
  void join_finished();
  void work(std::uint64_t id);
  // Called with the lock held: waits until this worker may accept; false when it should end.
  bool wait_for_lead(std::unique_lock<std::mutex>& lock);
  // Called with the lock held, by the last acceptor to take a connection: the
  // lead goes to the latest follower, or to a new worker.
  void pass_lead(std::unique_lock<std::mutex>& lock);
  // A connection from a loopback peer, or none (failure, stop, other peers).
  std::optional<tcp::socket> accept_one();
  void serve(tcp::socket socket);

  // These are called with the mutex held.
  // Since when the connection may be closed to make room, if it may.
  std::optional<Clock::time_point> room_since(const Connection& c, Clock::time_point now) const;
  // Closes the connection whose client has kept it waiting longest; false when none may be closed.
  bool close_for_room();
  void forget(std::map<std::uint64_t, Connection>::iterator it);
  void answer_ended();

  void trim_loop();
};

namespace {

// Tells the server what the connection it serves is doing.
class Watch : public ConnectionWatch {
 public:
  Watch(RelayServer::Shared& server, std::uint64_t number) : server_(server), number_(number) {}
  bool set_waiting(bool waiting) override;

 private:
  RelayServer::Shared& server_;
  std::uint64_t number_;
};

}  // namespace

bool Watch::set_waiting(bool waiting) {
  std::lock_guard lock(server_.mutex);
  auto it = server_.connections.find(number_);
  if (it == server_.connections.end()) return false;
  if (it->second.waiting == waiting) return true;
  it->second.waiting = waiting;
  if (waiting) {
    it->second.since = RelayServer::Shared::Clock::now();
    server_.answer_ended();
  } else {
    ++server_.answering;
  }
  return true;
}

void RelayServer::Shared::start_worker() {
  join_finished();
  std::lock_guard lock(mutex);
  if (stop.stop_requested()) return;
  try {
    std::uint64_t id = ++last_worker;
    threads.emplace(id, SmallThread(kConnectionStack, [this, id] { work(id); }));
    ++workers;
  } catch (const std::system_error&) {
    // No thread to give: the one that asked leads again after serving.
  }
}

void RelayServer::Shared::join_finished() {
  std::vector<SmallThread> done;
  {
    std::lock_guard lock(mutex);
    for (auto id : finished) {
      auto it = threads.find(id);
      if (it == threads.end()) continue;
      done.push_back(std::move(it->second));
      threads.erase(it);
    }
    finished.clear();
  }
  for (auto& t : done) t.join();
}

std::optional<tcp::socket> RelayServer::Shared::accept_one() {
  tcp::endpoint peer;
  socklen_t peer_size = peer.capacity();
  // Asio's accept leaves the new descriptor inheritable; accept4 does not.
  int fd = ::accept4(acceptor.native_handle(), peer.data(), &peer_size, SOCK_CLOEXEC);
  if (stop.stop_requested()) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  error_code ec;
  tcp::socket socket(io);
  if (fd >= 0) socket.assign(tcp::v4(), fd, ec);
  // Frames go out as they are written, not after the client's delayed ACK.
  if (fd >= 0 && !ec) socket.set_option(tcp::no_delay(true), ec);
  if (fd < 0 || ec) {
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::nullopt;
  }
  peer.resize(peer_size);
  if (!peer.address().is_loopback()) return std::nullopt;  // the socket closes as it goes
  return socket;
}

bool RelayServer::Shared::wait_for_lead(std::unique_lock<std::mutex>& lock) {
  if (accepting < kAcceptors) {
    ++accepting;
    return true;
  }
  Follower self;
  followers.push_back(&self);
  self.wake.wait_for(lock, timeouts.idle_thread, [&] { return self.lead || stop.stop_requested(); });
  if (self.lead) return !stop.stop_requested();
  // Unused for a while, or stopping: the leader goes on without it.
  std::erase(followers, &self);
  return false;
}

void RelayServer::Shared::pass_lead(std::unique_lock<std::mutex>& lock) {
  if (!followers.empty()) {
    Follower* next = followers.back();
    followers.pop_back();
    next->lead = true;
    ++accepting;
    next->wake.notify_one();
    return;
  }
  // Someone must be accepting while this one serves, also to make room at the cap.
  // The new worker accepts, or this one once it has served.
  lock.unlock();
  start_worker();
  lock.lock();
}

void RelayServer::Shared::work(std::uint64_t id) {
  pthread_setname_np(pthread_self(), kConnectionThreadName);
  std::unique_lock lock(mutex);
  while (!stop.stop_requested() && wait_for_lead(lock)) {
    std::optional<tcp::socket> socket;
    while (!socket && !stop.stop_requested()) {
      lock.unlock();
      socket = accept_one();
      lock.lock();
    }
    if (!socket) break;
    if (--accepting == 0) pass_lead(lock);
    lock.unlock();
    serve(std::move(*socket));
    lock.lock();
  }
  --workers;
  finished.push_back(id);
  all_ended.notify_all();
}

void RelayServer::Shared::serve(tcp::socket socket) {
  std::atomic<Clock::rep> blocked{0};
  ClientStream stream(socket, timeouts.stall, blocked);
  std::uint64_t number;
  {
    std::lock_guard lock(mutex);
    // At the cap a connection whose client keeps it waiting gives way, so such clients cannot lock others out.
    if (stop.stop_requested() || (connections.size() >= kMaxRelayConnections && !close_for_room())) return;
    number = ++last_number;
    connections.emplace(number, Connection{socket.native_handle(), true, Clock::now(), &blocked});
  }
  Watch watch(*this, number);
  try {
    serve_relay_connection(stream, *state, timeouts, watch, stop.get_token());
  } catch (...) {
    // Whatever one connection meets ends that connection, never the app.
  }
  {
    std::lock_guard lock(mutex);
    if (auto it = connections.find(number); it != connections.end()) forget(it);
  }
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

std::optional<RelayServer::Shared::Clock::time_point> RelayServer::Shared::room_since(const Connection& c,
                                                                                   Clock::time_point now) const {
  if (c.waiting) return c.since;
  auto blocked = c.blocked->load(std::memory_order_relaxed);
  auto since = Clock::time_point(Clock::duration(blocked));
  if (blocked == 0 || now - since < timeouts.evictable) return std::nullopt;
  return since;
}

bool RelayServer::Shared::close_for_room() {
  auto now = Clock::now();
  auto oldest = connections.end();
  Clock::time_point oldest_since;
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    auto since = room_since(it->second, now);
    if (!since) continue;
    if (oldest == connections.end() || *since < oldest_since) {
      oldest = it;
      oldest_since = *since;
    }
  }
  if (oldest == connections.end()) return false;
  // Its thread wakes up to a closed socket and ends; the descriptor stays its own to close.
  ::shutdown(oldest->second.fd, SHUT_RDWR);
  forget(oldest);
  return true;
}

void RelayServer::Shared::forget(std::map<std::uint64_t, Connection>::iterator it) {
  bool was_answering = !it->second.waiting;
  connections.erase(it);
  if (was_answering) answer_ended();
}

void RelayServer::Shared::answer_ended() {
  if (--answering > 0) return;
  idle_since = Clock::now();
  // Only the relay going idle wakes the trimmer, not every request's end.
  if (!std::exchange(trim_due, true)) quiet.notify_one();
}

void RelayServer::Shared::trim_loop() {
  std::unique_lock lock(mutex);
  while (!stop.stop_requested()) {
    quiet.wait(lock, [&] { return trim_due || stop.stop_requested(); });
    // A second of idleness; a load's rounds keep their heap.
    for (auto due = idle_since + kTrimAfter; !stop.stop_requested() && Clock::now() < due;
         due = idle_since + kTrimAfter) {
      quiet.wait_until(lock, due, [&] { return stop.stop_requested(); });
    }
    if (stop.stop_requested()) return;
    trim_due = false;
    if (answering > 0) continue;  // its going idle asks again
    lock.unlock();
    malloc_trim(0);
    lock.lock();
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

std::size_t RelayServer::held_up() const {
  std::lock_guard lock(shared_->mutex);
  auto now = Shared::Clock::now();
  return static_cast<std::size_t>(std::ranges::count_if(shared_->connections, [&](const auto& entry) {
    return !entry.second.waiting && shared_->room_since(entry.second, now);
  }));
}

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
  shared_->trimmer = std::thread([shared = shared_] { shared->trim_loop(); });
  shared_->start_worker();
}

void RelayServer::stop() {
  if (!shared_ || shared_->stop.stop_requested()) return;
  shared_->stop.request_stop();
  // Shutting the sockets down wakes the threads blocked on them.
  ::shutdown(shared_->acceptor.native_handle(), SHUT_RDWR);
  {
    std::unique_lock lock(shared_->mutex);
    shared_->quiet.notify_all();  // the trimmer is waiting or sees the stop
    for (auto* follower : shared_->followers) follower->wake.notify_one();
    for (const auto& [number, connection] : shared_->connections) ::shutdown(connection.fd, SHUT_RDWR);
    shared_->all_ended.wait(lock, [&] { return shared_->workers == 0; });
  }
  if (shared_->trimmer.joinable()) shared_->trimmer.join();
  shared_->join_finished();
  error_code ec;
  shared_->acceptor.close(ec);
}

}  // namespace zevo
