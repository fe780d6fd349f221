#include "net/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "app/switches.h"
#include "core/build_settings.h"
#include "core/url.h"

namespace zevo {

namespace {

using namespace std::chrono_literals;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one call, reached from curl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  const StreamHandlers* handlers = nullptr;  // null: the body is collected
  std::stop_token stop;
  HttpResponse response;
  std::size_t received = 0;
  bool head_sent = false;
  bool too_large = false;
  bool cancelled = false;
  bool head_begins = false;  // the next header line is a head's first
  bool folded_head = false;

  bool send_head() {
    head_sent = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (handlers->on_head && !handlers->on_head(response)) cancelled = true;
    return !cancelled;
  }
};

// An interim answer (1xx) or a redirect that curl follows is not the final head.
bool is_final_head(Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return false;
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return !(redirect && t.response.header("location"));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A status line starts the headers of a new answer (after a redirect or a 100).
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();
    t.head_begins = true;
    return line.size();
  }
  const bool first_line = std::exchange(t.head_begins, false);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The blank line ends a head: the final answer's goes to the caller at once,
  // before any body byte (a slow or stalled body must not look like a slow line).
  if (line.empty()) {
    if (t.handlers && !t.head_sent && is_final_head(t) && !t.send_head()) return 0;
    return size * count;
  }
  // A folded line continues a header, and a head's first line has none to
  // continue: such an answer is refused, as HTTP allows.
  if (first_line && (line.front() == ' ' || line.front() == '\t')) {
    t.folded_head = true;
    return 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.stop.stop_requested()) {
    t.cancelled = true;
    return 0;
  }
  t.received += n;
  if (t.request->max_body && t.received > *t.request->max_body) {
    t.too_large = true;
    return 0;
  }
  if (t.handlers) {
    if (!t.head_sent && !t.send_head()) return 0;
    if (t.handlers->on_chunk && !t.handlers->on_chunk(std::string_view(data, n))) {
      t.cancelled = true;
      return 0;
    }
    return n;
  }
  t.response.body.append(data, n);
  return n;
}

// curl's own sockets are inherited by programs started meanwhile (WebKit's
// processes among them); kept connections would outlive the app in them.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  bool waiting = !t.handlers || !t.handlers->keep_waiting || t.handlers->keep_waiting();
  if (waiting && !t.stop.stop_requested()) return 0;
  t.cancelled = true;
  return 1;
}

// A redirect may lead to https only; a developer run may also follow one to
// plain http on 127.0.0.1, where the local fakes answer.
bool redirect_allowed(const char* url) {
  const auto parts = parse_url(url ? url : "");
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && parts->host == "127.0.0.1" && dev_mode();
}

// Runs once a connection stands, before a request goes out on it.
int on_prereq(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  long redirects = 0;
  curl_easy_getinfo(t.curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects == 0) return CURL_PREREQFUNC_OK;
  char* url = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
  return redirect_allowed(url) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

TransportError transport_error_kind(CURLcode code, const Transfer& t) {
  if (t.too_large) return TransportError::TooLarge;
  if (t.cancelled) return TransportError::Cancelled;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportError::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return TransportError::Connect;
    default:
      return TransportError::Other;
  }
}

// The kind and curl's own words: its error buffer, else the code's general text.
TransportFailure transport_failure(CURLcode code, const Transfer& t, const char* error_buffer) {
  // libcurl 7.88 refuses a folded first header line itself, as a bad
  // argument, before on_header sees it; later ones pass it on.
  if (t.folded_head || (t.head_begins && code == CURLE_BAD_FUNCTION_ARGUMENT)) {
    return {TransportError::Other, "回答头以折行开头"};
  }
  return {transport_error_kind(code, t), *error_buffer ? error_buffer : curl_easy_strerror(code)};
}

}  // namespace

// Open connections kept between calls, so the next call to the same host
// skips TCP and TLS set-up: each sits in a curl share object (with the name
// and TLS session caches), and every call takes a fresh easy handle on one.
// No handle makes a second call: libcurl before 8.1.0 keeps a pointer to a
// handle's last header past the end of its call and unfolds a folded first
// line of the next answer into freed memory. curl does not support one
// connection cache used by threads at once, so a share serves one call at a
// time and calls running in parallel take different ones.
struct HttpClient::Pool {
  struct Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() : handle(curl_share_init()) {
      if (!handle) return;
      // Handed from thread to thread between calls, so curl gets locks all the same.
      curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
      curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
      curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
      for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        curl_share_setopt(handle, CURLSHOPT_SHARE, static_cast<long>(data));
      }
    }
    ~Share() {
      if (handle) curl_share_cleanup(handle);  // closes its connections; no handle uses it any more
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
      if (data < CURL_LOCK_DATA_LAST) static_cast<Share*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
      if (data < CURL_LOCK_DATA_LAST) static_cast<Share*>(user)->locks[data].unlock();
    }
  };

  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mutex;
  std::vector<std::unique_ptr<Share>> idle;

  // An idle share (the one used last), else a new one; null when curl has none.
  Share* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Share* s = idle.back().release();
        idle.pop_back();
        return s;
      }
    }
    auto fresh = std::make_unique<Share>();
    return fresh->handle ? fresh.release() : nullptr;
  }
  // Only once the call's easy handle is cleaned up.
  void give(Share* share) {
    std::unique_ptr<Share> owned(share);
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(owned));
  }
};

const std::string& user_agent() {
  static const std::string agent = fmt::format("ZevoApiDesktop/{} (macOS)", kAppVersion);
  return agent;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (!iequals(key, name)) continue;
    std::string_view v = value;
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
  }
  return std::nullopt;
}

HttpClient::HttpClient(HttpTimeouts timeouts, Connections connections)
    : timeouts_(timeouts), pool_(connections == Connections::kept ? std::make_shared<Pool>() : nullptr) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResult HttpClient::send(const HttpRequest& request) const {
  return stream(request, StreamHandlers{}, {});
}

HttpResult HttpClient::get(std::string url, HttpHeaders headers) const {
  return send(HttpRequest{"GET", std::move(url), std::move(headers), {}, {}});
}

HttpResult HttpClient::head(std::string url, HttpHeaders headers) const {
  return send(HttpRequest{"HEAD", std::move(url), std::move(headers), {}, {}});
}

HttpResult HttpClient::post(std::string url, std::string body, HttpHeaders headers) const {
  return send(HttpRequest{"POST", std::move(url), std::move(headers), std::move(body), {}});
}

HttpResult HttpClient::stream(const HttpRequest& request, const StreamHandlers& handlers, std::stop_token stop) const {
  global_init();
  auto give_back = [pool = pool_](Pool::Share* s) { pool->give(s); };
  std::unique_ptr<Pool::Share, decltype(give_back)> share(pool_ ? pool_->take() : nullptr, give_back);
  // Declared after the share, so the handle is cleaned up before the share serves another call.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  // No client means no call: a call without its time-outs is never made.
  if (!curl) return std::unexpected(TransportError::Other);
  const bool streamed = handlers.on_head || handlers.on_chunk;
  Transfer t{curl.get(), &request, streamed ? &handlers : nullptr, std::move(stop), {}, 0, false, false, false, false, false};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent().c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // curl refuses a plain-http redirect itself before connecting; where a
  // developer run allows some, on_prereq picks them.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, dev_mode() ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer to CONNECT is no head
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total ? timeouts_.total->count() : 0));
  if (timeouts_.idle) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, (timeouts_.idle->count() + 999) / 1000)));
  }
  if (share) {
    curl_easy_setopt(c, CURLOPT_SHARE, share->handle);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 300L);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return std::unexpected(transport_failure(code, t, error_buffer.data()));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  if (t.handlers && !t.head_sent && !t.send_head()) return std::unexpected(TransportError::Cancelled);
  return std::move(t.response);
}

HttpClient http_client(std::chrono::seconds total) {
  return HttpClient(HttpTimeouts{10s, total, std::nullopt});
}

HttpClient download_http_client() {
  return HttpClient(HttpTimeouts{15s, std::nullopt, 30s});
}

const HttpClient& probe_http_client() {
  static const HttpClient client(HttpTimeouts{10s, 10s, std::nullopt}, Connections::kept);
  return client;
}

}  // namespace zevo
