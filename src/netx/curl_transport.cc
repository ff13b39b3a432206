#include "netx/curl_transport.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "netx/errors.h"

namespace quorvex::netx {
namespace {

using Steady = std::chrono::steady_clock;

// Bytes of a response kept in memory before the transfer waits for its reader.
constexpr std::size_t kMaxBuffered = 256 * 1024;

const core::Error ErrClosed("net: transport closed");
const core::Error ErrBodyClosed("net: response body closed");

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long Millis(core::Duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

struct Transfer;

struct CurlTransport::Impl {
  explicit Impl(CurlOptions opts) : options(std::move(opts)) {
    GlobalInit();
    multi = curl_multi_init();
    thread = std::thread([this] { Loop(); });
  }

  struct Command {
    enum Kind { Add, Remove, Unpause } kind;
    std::shared_ptr<Transfer> transfer;
  };

  // False once the transport is closing.
  bool Post(Command command);
  void Stop();
  void Loop();
  void Apply(const Command& command);
  void Finish(const std::shared_ptr<Transfer>& t, std::optional<core::Error> err);
  void Drop(CURL* easy);
  long CheckDeadlines();

  CurlOptions options;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mu;
  std::vector<Command> queue;
  bool stopping = false;
  // Transfers in the multi handle; touched by the I/O thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> active;
};

// One exchange, shared by the caller, the answer's body and the I/O thread.
struct Transfer {
  // Set before the transfer is handed to the I/O thread.
  std::shared_ptr<CurlTransport::Impl> owner;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::shared_ptr<Body> upload;
  bool https = false;
  bool viaProxy = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The I/O thread's own.
  Steady::time_point started;
  std::optional<Steady::time_point> tcpConnected;
  bool connected = false;  // the connection (with its handshake) is ready for the request
  // libcurl would have sent the request again on a new connection after the pooled one it was
  // written to closed without an answer.
  bool resendRefused = false;
  std::optional<core::Error> uploadErr;

  // Shared, under mu.
  std::mutex mu;
  std::condition_variable changed;
  int status = 0;
  Headers headers;
  bool headersDone = false;
  std::string buffer;
  std::size_t offset = 0;
  bool paused = false;
  bool unpausing = false;
  bool finished = false;
  std::optional<core::Error> err;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }

  // Ends the exchange from outside the I/O thread (a cancel, a closed body).
  void Abandon(core::Error why) {
    {
      std::lock_guard lock(mu);
      if (finished) return;
      finished = true;
      err = std::move(why);
      changed.notify_all();
    }
    owner->Post({CurlTransport::Impl::Command::Remove, Self()});
  }

  std::shared_ptr<Transfer> Self();
  std::weak_ptr<Transfer> weakSelf;
};

std::shared_ptr<Transfer> Transfer::Self() { return weakSelf.lock(); }

namespace {

bool IsTLSFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// The transport's error for a failed transfer, with the network operation that failed.
core::Error MapFailure(CURLcode code, const Transfer& t) {
  if (t.uploadErr) return *t.uploadErr;
  const std::string detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(code);
  const bool timeout = code == CURLE_OPERATION_TIMEDOUT;
  if (IsTLSFailure(code)) return NetFailure("tls", "tls: " + detail);
  if (t.resendRefused) {
    return NetFailure("read", "read: connection closed by the server before an answer");
  }
  if (!t.connected) {
    // Nothing was sent yet: the failure lies in reaching the server or the proxy.
    if (t.viaProxy || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY) {
      return NetFailure("proxyconnect", "proxyconnect tcp: " + detail, timeout);
    }
    return NetFailure("dial", "dial tcp: " + detail, timeout);
  }
  if (code == CURLE_SEND_ERROR) return NetFailure("write", "write: " + detail, timeout);
  return NetFailure("read", "read: " + detail, timeout);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  std::lock_guard lock(t->mu);
  if (t->headersDone) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    t->status = space == std::string_view::npos
                    ? 0
                    : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    t->headers = Headers();
  } else if (line == "\r\n" || line == "\n") {
    // An interim answer (100 Continue) is followed by the real one.
    if (t->status >= 200 || t->status == 101) {
      t->headersDone = true;
      t->changed.notify_all();
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.Add(std::string(core::TrimSpace(line.substr(0, colon))),
                   std::string(core::TrimSpace(line.substr(colon + 1))));
  }
  return line.size();
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::lock_guard lock(t->mu);
  if (t->finished) return 0;
  t->headersDone = true;
  if (t->buffer.size() - t->offset >= kMaxBuffered) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->offset > kMaxBuffered) {
    t->buffer.erase(0, t->offset);
    t->offset = 0;
  }
  t->buffer.append(data, n);
  t->changed.notify_all();
  return n;
}

size_t OnRead(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto n = t->upload->Read(std::span(data, size * count));
  if (!n) {
    t->uploadErr = n.error();
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

// Called once per connection the request is about to go out on. A second call is libcurl's own
// re-send after a pooled connection failed; once any byte of the request was written the server
// may have acted on it, so the transfer fails instead, and the retry layer, which repeats only
// what never reached the server, leaves it failed. A request of which nothing was written goes
// out on the new connection as if it were the first.
int OnPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (t->connected) {
    long written = 0;
    curl_easy_getinfo(t->easy, CURLINFO_REQUEST_SIZE, &written);
    if (written > 0) {
      t->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  t->connected = true;
  return CURL_PREREQFUNC_OK;
}

// The proxy as libcurl names it: a SOCKS5 proxy resolves the host itself, as it does for the
// rest of the program's clients.
std::string CurlProxy(const std::optional<URL>& proxy) {
  if (!proxy) return "";
  URL u = *proxy;
  if (u.scheme == "socks5") u.scheme = "socks5h";
  return u.String();
}

core::Status AddHeaders(Transfer& t, const Request& req) {
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(t.headerList, line.c_str());
    if (!next) return false;
    t.headerList = next;
    return true;
  };
  for (const auto& [name, value] : req.headers.All()) {
    // "Name;" is libcurl's way to send a field with an empty value; "Name:" would remove it.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return std::unexpected(core::Error("net: out of memory"));
    }
  }
  // No "Expect: 100-continue" round trip, and no form content type the caller did not ask for.
  append("Expect:");
  if (req.body && !req.headers.Has("Content-Type")) append("Content-Type:");
  if (req.body && !req.body->Size()) append("Transfer-Encoding: chunked");
  return core::Ok();
}

void SetMethod(CURL* easy, const Request& req) {
  if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (req.body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (!req.body) curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    if (req.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
}

// The answer's body, read as the I/O thread receives it.
class CurlBody final : public Body {
 public:
  CurlBody(std::shared_ptr<Transfer> t, core::DoneCallback onCancel)
      : t_(std::move(t)), onCancel_(std::move(onCancel)) {}
  ~CurlBody() override { t_->Abandon(ErrBodyClosed); }

  core::Result<std::size_t> Read(std::span<char> buf) override {
    bool unpause = false;
    std::size_t n = 0;
    {
      std::unique_lock lock(t_->mu);
      t_->changed.wait(lock, [&] { return t_->offset < t_->buffer.size() || t_->finished; });
      n = std::min(buf.size(), t_->buffer.size() - t_->offset);
      if (n == 0) {
        if (t_->err) return std::unexpected(*t_->err);
        return 0;
      }
      std::memcpy(buf.data(), t_->buffer.data() + t_->offset, n);
      t_->offset += n;
      if (t_->paused && !t_->unpausing && t_->buffer.size() - t_->offset < kMaxBuffered / 2) {
        t_->unpausing = unpause = true;
      }
    }
    if (unpause) t_->owner->Post({CurlTransport::Impl::Command::Unpause, t_});
    return n;
  }

 private:
  std::shared_ptr<Transfer> t_;
  core::DoneCallback onCancel_;
};

}  // namespace

bool CurlTransport::Impl::Post(Command command) {
  {
    std::lock_guard lock(mu);
    if (stopping) return false;
    queue.push_back(std::move(command));
  }
  curl_multi_wakeup(multi);
  return true;
}

void CurlTransport::Impl::Stop() {
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  curl_multi_wakeup(multi);
  thread.join();
  curl_multi_cleanup(multi);
}

// Takes the transfer out of the multi handle and frees its easy handle here, on the I/O thread,
// so that no other thread ever touches libcurl state tied to the pool.
void CurlTransport::Impl::Drop(CURL* easy) {
  auto it = active.find(easy);
  if (it == active.end()) return;
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  it->second->easy = nullptr;
  active.erase(it);
}

void CurlTransport::Impl::Finish(const std::shared_ptr<Transfer>& t,
                                 std::optional<core::Error> err) {
  {
    std::lock_guard lock(t->mu);
    if (!t->finished) {
      t->finished = true;
      t->err = std::move(err);
      t->changed.notify_all();
    }
  }
  Drop(t->easy);
}

void CurlTransport::Impl::Apply(const Command& command) {
  const auto& t = command.transfer;
  switch (command.kind) {
    case Command::Add: {
      std::lock_guard lock(t->mu);
      if (t->finished) return;  // cancelled before it started
      t->started = Steady::now();
      curl_multi_add_handle(multi, t->easy);
      active.emplace(t->easy, t);
      return;
    }
    case Command::Remove:
      Drop(t->easy);
      return;
    case Command::Unpause:
      if (!active.contains(t->easy)) return;
      {
        std::lock_guard lock(t->mu);
        t->paused = t->unpausing = false;
      }
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
      return;
  }
}

// Enforces the dial and handshake limits; returns how long the loop may sleep.
long CurlTransport::Impl::CheckDeadlines() {
  const auto now = Steady::now();
  auto next = now + std::chrono::seconds(1);
  std::vector<std::pair<std::shared_ptr<Transfer>, core::Error>> expired;
  for (const auto& [easy, t] : active) {
    if (t->connected) continue;
    // The peer's port is known once the TCP connection stands; the handshake starts then.
    long peerPort = 0;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &peerPort);
    if (peerPort == 0) {
      const auto deadline = t->started + options.dialTimeout;
      if (now >= deadline) {
        const std::string op = t->viaProxy ? "proxyconnect" : "dial";
        expired.emplace_back(t, NetFailure(op, op + " tcp: i/o timeout", true));
      }
      next = std::min(next, deadline);
    } else if (t->https) {
      if (!t->tcpConnected) t->tcpConnected = now;
      const auto deadline = *t->tcpConnected + options.tlsHandshakeTimeout;
      if (now >= deadline) expired.emplace_back(t, ErrTLSHandshakeTimeout);
      next = std::min(next, deadline);
    }
  }
  for (auto& [t, err] : expired) Finish(t, std::move(err));
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  return std::max<long>(1, static_cast<long>(wait) + 1);
}

void CurlTransport::Impl::Loop() {
  for (;;) {
    std::vector<Command> commands;
    bool stop = false;
    {
      std::lock_guard lock(mu);
      commands.swap(queue);
      stop = stopping;
    }
    for (const Command& c : commands) Apply(c);
    if (stop) break;
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      const auto t = it->second;
      const CURLcode code = msg->data.result;
      Finish(t, code == CURLE_OK ? std::nullopt : std::optional(MapFailure(code, *t)));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(CheckDeadlines()), nullptr);
  }
  while (!active.empty()) {
    const auto t = active.begin()->second;
    Finish(t, ErrClosed);
  }
}

CurlTransport::CurlTransport(CurlOptions options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

CurlTransport::~CurlTransport() { impl_->Stop(); }

core::Result<Response> CurlTransport::RoundTrip(const Request& req) {
  if (auto err = req.ctx.Err()) return std::unexpected(*err);
  if (auto ok = CheckMethod(req.method); !ok) return std::unexpected(ok.error());
  if (auto ok = CheckHeaders(req.headers); !ok) return std::unexpected(ok.error());
  auto url = ParseURL(req.url);
  if (!url) return std::unexpected(core::Errorf("%w: %w", ErrInvalidRequest, url.error()));
  if (url->scheme != "http" && url->scheme != "https") {
    return std::unexpected(core::Errorf("unsupported protocol scheme %q", url->scheme));
  }
  if (url->host.empty()) return std::unexpected(core::Errorf("no host in request URL"));
  std::optional<URL> proxy;
  if (impl_->options.proxy) {
    auto picked = impl_->options.proxy(*url);
    if (!picked) return std::unexpected(picked.error());
    proxy = std::move(*picked);
  }

  auto t = std::make_shared<Transfer>();
  t->weakSelf = t;
  t->owner = impl_;
  t->https = url->scheme == "https";
  t->viaProxy = proxy.has_value();
  t->upload = req.body;
  t->easy = curl_easy_init();
  if (!t->easy) return std::unexpected(core::Error("net: cannot start a transfer"));
  if (auto ok = AddHeaders(*t, req); !ok) return std::unexpected(ok.error());

  CURL* easy = t->easy;
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Set on every request, so that libcurl's own reading of the environment never applies.
  const std::string proxyText = CurlProxy(proxy);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxyText.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The server's certificate must lead to a trusted authority and name the host. Windows'
  // Schannel also asks the certificate's revocation servers, which many networks block: where
  // none answers the certificate counts as not revoked, as browsers have it, and only one known
  // to be revoked fails (the other TLS libraries check no revocation by default).
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!impl_->options.roots.empty()) {
    curl_blob roots{.data = impl_->options.roots.data(),
                    .len = impl_->options.roots.size(),
                    .flags = CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(Millis(impl_->options.idleTimeout) / 1000));
  // A backstop only: the dial and handshake limits are enforced one by one by the I/O thread.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   Millis(impl_->options.dialTimeout + impl_->options.tlsHandshakeTimeout) + 1000);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnPrereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, t.get());
  SetMethod(easy, req);
  if (req.body) {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, t.get());
    if (auto size = req.body->Size()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*size));
    }
  }

  std::weak_ptr<Transfer> weak = t;
  const core::Context ctx = req.ctx;
  core::DoneCallback onCancel = ctx.OnDone([weak, ctx] {
    if (auto live = weak.lock()) live->Abandon(ctx.Err().value_or(core::ErrCanceled));
  });
  if (!impl_->Post({Impl::Command::Add, t})) return std::unexpected(ErrClosed);

  std::unique_lock lock(t->mu);
  t->changed.wait(lock, [&] { return t->headersDone || t->finished; });
  if (!t->headersDone) return std::unexpected(t->err.value_or(ErrClosed));
  Response resp;
  resp.status = t->status;
  resp.headers = t->headers;
  resp.url = req.url;
  lock.unlock();
  resp.body = std::make_unique<CurlBody>(t, std::move(onCancel));
  return resp;
}

}  // namespace quorvex::netx
