// The transport against real sockets on 127.0.0.1: a fake relay, a refused port, a peer that
// never answers the TLS handshake, a server with a self-signed certificate, and servers whose
// certificates an authority of the test's own issued.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <future>
#include <thread>

#include "netx/client.h"
#include "netx/errors.h"
#include "platform/fake/environment.h"
#include "platform/fake/registry.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_relay.h"
#include "testsupport/process_env.h"
#include "testsupport/raw_socket.h"

namespace quorvex::netx {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeRelay;

// Answers one request with 204 and keeps the request's head as it arrived on the wire.
class RawServer {
 public:
  // The serving thread starts in the constructor body, after every member is built, so it can use
  // listener_ and head_ at once.
  RawServer() {
    serving_ = std::thread([this] {
      testsupport::TcpConnection conn = listener_.Accept();
      std::string head;
      char buf[4096];
      // Reading stops at the blank line that ends the head, so body bytes that arrive in the same
      // read are kept as well. A read of zero bytes (the peer closed) ends the loop with whatever
      // has been gathered.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const std::size_t n = conn.Read(buf);
        if (n == 0) break;
        head.append(buf, n);
      }
      (void)conn.WriteAll("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
      // The head is published only after the answer is written, and Head() blocks until then.
      head_.set_value(head);
    });
  }
  // The join waits for the serving thread, which finishes only after its one exchange.
  ~RawServer() { serving_.join(); }
  int Port() const { return listener_.Port(); }
  // A promise gives its future only once, so a second call to Head() throws std::future_error.
  std::string Head() { return head_.get_future().get(); }

 private:
  testsupport::TcpListener listener_;
  std::promise<std::string> head_;
  std::thread serving_;
};

// A port nothing listens on: taken from the system and given back.
int RefusedPort() {
  // The port is free again once the listener is destroyed on return, so nothing listens on it and
  // a connection there is refused.
  testsupport::TcpListener listener;
  return listener.Port();
}

// Each test gets its own fake environment, fake registry and relay; requests built by Get go to
// the relay's origin.
class TransportTest : public ::testing::Test {
 protected:
  platform::fake::FakeEnvironment env;
  platform::fake::FakeRegistry registry;
  FakeRelay relay;

  // The proxy callback returns nullopt for every URL, so the transport connects straight to each
  // target.
  CurlOptions Direct() {
    return CurlOptions{
        .proxy = [](const URL&) -> core::Result<std::optional<URL>> { return std::nullopt; }};
  }
  Request Get(const std::string& path) {
    return NewRequest(core::Context::Background(), "GET", relay.Origin() + path);
  }
};

TEST_F(TransportTest, AnswerHeadersAndBodyArriveWhole) {
  // 5 MiB plus 7 is 5,242,887 bytes, which is not a multiple of 4096, so the last chunk is
  // partial. Every 4096th byte gets a letter from a cycling a..z, so a repeated or misordered
  // chunk shows up as a mismatch.
  std::string big(5 * 1024 * 1024 + 7, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = char('a' + (i / 4096) % 26);
  relay.Handle("GET", "/big", [&](const FakeRelay::Request&) {
    return FakeRelay::Reply{.status = 203, .body = big, .headers = {{"X-Part", "one"}}};
  });
  CurlTransport transport(Direct());
  auto resp = transport.RoundTrip(Get("/big"));
  ASSERT_TRUE(resp) << resp.error().Text();
  // The status and headers are checked before any of the body has been read.
  EXPECT_EQ(resp->status, 203);
  // The lower-case name finds "X-Part", so header lookup ignores case.
  EXPECT_EQ(resp->headers.Get("x-part"), "one");
  // Read slowly at first, so the transfer has to wait for its reader.
  std::this_thread::sleep_for(50ms);
  // The limit is one byte more than the body, so it cannot cut the body short.
  auto body = ReadBody(*resp->body, big.size() + 1);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, big);
}

TEST_F(TransportTest, ConnectionIsPooled) {
  relay.Handle("GET", "/a",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.body = "1"}; });
  CurlTransport transport(Direct());
  for (int i = 0; i < 3; ++i) {
    auto resp = transport.RoundTrip(Get("/a"));
    ASSERT_TRUE(resp);
    ASSERT_EQ(ReadBody(*resp->body, 10).value(), "1");
  }
  // All three requests reached the relay. The first and third coming from the same client port
  // means one TCP connection carried them.
  const auto seen = relay.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remotePort, seen[2].remotePort);
}

TEST_F(TransportTest, SendsBodiesMethodsAndEmptyHeaderValues) {
  // RawServer is used instead of the relay so the request's head can be checked byte for byte.
  RawServer server;
  CurlTransport transport(Direct());
  Request req = NewRequest(core::Context::Background(), "PUT",
                           "http://127.0.0.1:" + std::to_string(server.Port()) + "/k", "{\"a\":1}");
  // A header with an empty value must still go out, as "Accept-Language:" with nothing after the
  // colon.
  req.headers.Set("Accept-Language", "");
  req.headers.Set("Content-Type", "application/json");
  auto resp = transport.RoundTrip(req);
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status, 204);
  const std::string head = server.Head();
  EXPECT_TRUE(head.starts_with("PUT /k HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nAccept-Language:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: 7\r\n"), std::string::npos) << head;
  // With no Expect header, the body goes out without waiting for a 100 Continue from the server.
  EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
}

TEST_F(TransportTest, RefusedPortIsANetworkFailureBeforeSending) {
  CurlTransport transport(Direct());
  auto resp =
      transport.RoundTrip(NewRequest(core::Context::Background(), "GET",
                                     "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/"));
  ASSERT_FALSE(resp);
  // The refusal is classed both as a network failure and as one where nothing of the request was
  // sent.
  EXPECT_TRUE(BeforeSend(resp.error())) << resp.error().Text();
  EXPECT_TRUE(IsNetwork(resp.error()));
}

TEST_F(TransportTest, SilentTLSPeerHitsTheHandshakeLimit) {
  // The system completes the connection; nobody ever answers on it.
  testsupport::TcpListener peer;
  CurlOptions options = Direct();
  // The 150 ms handshake limit keeps the test short.
  options.tlsHandshakeTimeout = 150ms;
  CurlTransport transport(options);
  auto resp = transport.RoundTrip(NewRequest(core::Context::Background(), "GET",
                                             "https://127.0.0.1:" + std::to_string(peer.Port())));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrTLSHandshakeTimeout)) << resp.error().Text();
  // The handshake comes before the request, so this timeout counts as before sending.
  EXPECT_TRUE(BeforeSend(resp.error()));
  EXPECT_TRUE(IsNetwork(resp.error()));
}

TEST_F(TransportTest, SelfSignedCertificateIsRefused) {
  // A P-256 key and a certificate that signs itself (issuer equals subject), valid from a minute
  // ago to an hour from now.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_sign(cert, key, EVP_sha256());
  httplib::SSLServer server(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  // The server binds a free loopback port first; listen_after_bind blocks, so it runs on its own
  // thread.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // The test waits until the server runs before it connects.
  ASSERT_TRUE(testsupport::Eventually([&] { return server.is_running(); }));

  CurlTransport transport(Direct());
  auto resp = transport.RoundTrip(NewRequest(core::Context::Background(), "GET",
                                             "https://127.0.0.1:" + std::to_string(port) + "/"));
  // The server is stopped and its thread joined before any ASSERT can return, because destroying a
  // joinable std::thread terminates the program.
  server.stop();
  serving.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(IsNetwork(resp.error())) << resp.error().Text();
  // Unlike the handshake timeout, this refusal is expected not to count as before sending.
  EXPECT_FALSE(BeforeSend(resp.error()));
}

// A key and its certificate, made here. RSA rather than ECDSA: Wine's crypt32 refuses, now and
// then, a valid ECDSA signature (the chain's "signature not valid"), whose length varies with
// its numbers, where an RSA signature's never does.
struct Certified {
  // Each Certified owns its key and certificate and frees both on destruction, so it must not be
  // copied.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ~Certified() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Fills `c` with a certificate for `name` valid from `from` to `until` seconds from now, signed
// by `issuer` (itself when null); an authority's when `authority`. `revocationList`, when not
// empty, is where its authority publishes the certificates it revoked.
void Issue(Certified& c, const char* name, long from, long until, const Certified* issuer,
           bool authority, const std::string& revocationList = "") {
  // One counter serves every call in the process, and the pre-increment makes the first serial 2
  // with each later one larger.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(c.cert), ++serial);
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(c.cert, 2);
  // `from` and `until` are seconds from now, with negative values in the past: -7200 and -3600
  // make a certificate that expired an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(c.cert), from);
  X509_gmtime_adj(X509_getm_notAfter(c.cert), until);
  X509_set_pubkey(c.cert, c.key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c.cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer, the certificate's own subject becomes its issuer and its own key signs it.
  const Certified& signer = issuer ? *issuer : c;
  X509_set_issuer_name(c.cert, X509_get_subject_name(signer.cert));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, signer.cert, c.cert, nullptr, nullptr, 0);
  const std::string san = std::string("DNS:") + name;
  // Entries with NID_undef are skipped. An authority gets no extended key usage and no subject
  // alternative name, and the distribution point is added only when a list is given.
  const std::pair<int, std::string> extensions[] = {
      {NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE"},
      {NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
      {authority ? NID_undef : NID_ext_key_usage, "serverAuth"},
      {authority ? NID_undef : NID_subject_alt_name, san},
      {revocationList.empty() ? NID_undef : NID_crl_distribution_points, "URI:" + revocationList},
  };
  for (const auto& [nid, value] : extensions) {
    if (nid == NID_undef) continue;
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // An ASSERT in a void helper returns from Issue only; the calling test keeps running.
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(c.cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // X509_sign returns the signature's size, which is above zero on success.
  ASSERT_GT(X509_sign(c.cert, signer.key, EVP_sha256()), 0);
}

std::string Pem(const Certified& c) {
  // The PEM text is copied out of the memory BIO before the BIO is freed, since `data` points into
  // the BIO's buffer.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c.cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

// Given the authorities to trust, the transport takes only a certificate that one of them
// issued for the host, and only while it is valid. One names a revocation list on a port
// nothing listens on, as where a network blocks the revocation servers: Windows then cannot
// tell whether it was revoked, which must not refuse a good certificate (Wine's crypt32 and
// OpenSSL never refuse it, so only Windows itself puts this case to the test). Served as
// localhost: an IP address is never a certificate's name here.
TEST_F(TransportTest, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
  Certified authority;
  // The authority is valid from an hour ago for a day, and its PEM is the only root set in
  // options.roots.
  Issue(authority, "Quorvex Test Authority", -3600, 86400, nullptr, true);
  CurlOptions options = Direct();
  options.roots = Pem(authority);
  // The revocation list's address is a refused port, so the list can never be fetched.
  const std::string blocked = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/ca.crl";
  // Each case gives the certificate's name, its validity in seconds from now, whether it signs
  // itself, its revocation list, and whether the transport must accept it.
  const struct {
    const char* name;
    const char* host;  // the certificate's name
    long from, until;
    bool selfSigned;
    std::string revocationList;
    bool taken;
  } cases[] = {
      {"issued for the host and valid", "localhost", -60, 3600, false, "", true},
      {"its revocation list out of reach", "localhost", -60, 3600, false, blocked, true},
      {"self-signed", "localhost", -60, 3600, true, "", false},
      {"expired", "localhost", -7200, -3600, false, "", false},
      {"for another name", "other.example", -60, 3600, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Certified server;
    // Each case issues a fresh server certificate, signed by the test's authority unless it is the
    // self-signed case.
    Issue(server, c.host, c.from, c.until, c.selfSigned ? nullptr : &authority, false,
          c.revocationList);
    httplib::SSLServer https(server.cert, server.key);
    https.set_keep_alive_max_count(1);  // so that it stops at once, with no connection kept
    https.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    const int port = https.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { https.listen_after_bind(); });
    while (!https.is_running()) std::this_thread::sleep_for(1ms);

    CurlTransport transport(options);
    auto resp = transport.RoundTrip(NewRequest(core::Context::Background(), "GET",
                                               "https://localhost:" + std::to_string(port) + "/"));
    std::optional<std::string> body;
    // The body is read while the server still runs; a failed request leaves `body` empty.
    if (resp) body = ReadBody(*resp->body, 10).value_or("");
    // The server is stopped and joined before the checks, so an ASSERT that returns early leaves
    // no joinable thread.
    https.stop();
    serving.join();
    if (c.taken) {
      ASSERT_TRUE(resp) << resp.error().Text();
      EXPECT_EQ(body, "hi");
    } else {
      ASSERT_FALSE(resp);
      EXPECT_TRUE(IsNetwork(resp.error())) << resp.error().Text();
      // The error text must contain "tls", in lower case.
      EXPECT_NE(resp.error().Text().find("tls"), std::string::npos) << resp.error().Text();
    }
  }
}

TEST_F(TransportTest, CancelEndsAWaitingRequestAtOnce) {
  std::promise<void> arrived;
  relay.Handle("GET", "/slow", [&](const FakeRelay::Request&) {
    // The promise is fulfilled only once the request has reached the handler, so the cancel comes
    // while the client is waiting for the reply.
    arrived.set_value();
    // The 10 s delay is far longer than the 2 s the test waits below.
    return FakeRelay::Reply{.delay = 10s};
  });
  CurlTransport transport(Direct());
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The lambda copies ctx and captures everything else by reference.
  auto result = std::async(std::launch::async, [&, ctx = ctx] {
    return transport.RoundTrip(NewRequest(ctx, "GET", relay.Origin() + "/slow"));
  });
  arrived.get_future().wait();
  cancel();
  // The request must end within 2 s of the cancel, long before the 10 s delay is up.
  ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
  auto resp = result.get();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(core::ErrCanceled));
  // A cancellation is not counted as a network failure, unlike the timeout in the next test.
  EXPECT_FALSE(IsNetwork(resp.error()));
}

TEST_F(TransportTest, ClientTimeoutCoversTheWholeExchange) {
  relay.Handle("GET", "/slow",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.delay = 10s}; });
  CurlTransport transport(Direct());
  // The 100 ms limit covers the whole exchange, so the 10 s reply runs past it; this error counts
  // as both a deadline and a network failure.
  auto resp = HttpClient(transport, 100ms).Do(Get("/slow"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(core::ErrDeadlineExceeded));
  EXPECT_TRUE(IsNetwork(resp.error()));
}

TEST_F(TransportTest, DroppedConnectionIsANetworkFailure) {
  relay.Handle("GET", "/drop",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.drop = true}; });
  CurlTransport transport(Direct());
  auto resp = HttpClient(transport).Do(Get("/drop"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(IsNetwork(resp.error())) << resp.error().Text();
  // The connection is dropped after the request was read, so the failure is not before sending.
  EXPECT_FALSE(BeforeSend(resp.error()));
}

// A server that reads a request on a pooled connection and closes it without answering may have
// acted on it: neither the transport nor the retry layer sends it again.
TEST_F(TransportTest, ARequestDroppedOnAPooledConnectionIsNotSentAgain) {
  // The same checks run for GET and DELETE, each with a fresh server and so a fresh connection
  // pool.
  for (const std::string method : {"GET", "DELETE"}) {
    SCOPED_TRACE(method);
    FakeRelay server;
    server.Handle(method, "/first",
                  [](const FakeRelay::Request&) { return FakeRelay::Reply{.body = "1"}; });
    server.Handle(method, "/keys/7",
                  [](const FakeRelay::Request&) { return FakeRelay::Reply{.drop = true}; });
    // StandardTransport takes its settings from the fixture's fake environment and registry rather
    // than from the process.
    StandardTransport transport({.env = &env, .registry = &registry});
    HttpClient client(transport);
    // The first request opens the connection that the pool then keeps for the second.
    auto first =
        client.Do(NewRequest(core::Context::Background(), method, server.Origin() + "/first"));
    ASSERT_TRUE(first) << first.error().Text();
    ASSERT_EQ(ReadBody(*first->body, 10).value(), "1");

    auto dropped =
        client.Do(NewRequest(core::Context::Background(), method, server.Origin() + "/keys/7"));
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(IsNetwork(dropped.error())) << dropped.error().Text();
    EXPECT_FALSE(BeforeSend(dropped.error())) << dropped.error().Text();
    const auto seen = server.Requests();
    // Exactly two requests arrived, so the dropped one reached the server once and was never
    // retried.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "the second went on the pooled connection";
  }
}

TEST_F(TransportTest, StatusesAreNotRetried) {
  relay.Handle("GET", "/bad", [](const FakeRelay::Request&) {
    return FakeRelay::Reply{.status = 502, .body = "<html>"};
  });
  StandardTransport transport({.env = &env, .registry = &registry});
  // A 502 is an answer and comes back as it is; the relay seeing one request means no retry was
  // made.
  auto resp = HttpClient(transport).Do(Get("/bad"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 502);
  EXPECT_EQ(relay.Requests().size(), 1u);
}

TEST_F(TransportTest, EnvironmentProxyCarriesTheRequest) {
  // The handler is keyed by the absolute address, the form a proxied request carries as its
  // target.
  relay.Handle("GET", "http://upstream.test/path",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.body = "via proxy"}; });
  // The proxy is set in the fake environment only, so the process environment is left alone.
  env.Set("HTTP_PROXY", relay.Origin());
  StandardTransport transport({.env = &env, .registry = &registry});
  auto resp = HttpClient(transport).Do(
      NewRequest(core::Context::Background(), "GET", "http://upstream.test/path?q=1"));
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(ReadBody(*resp->body, 100).value(), "via proxy");
  ASSERT_EQ(relay.Requests().size(), 1u);
  // The relay saw the full address, query included, as the request's target.
  EXPECT_EQ(relay.Requests()[0].target, "http://upstream.test/path?q=1");
}

TEST_F(TransportTest, LibcurlsOwnProxyVariablesNeverApply) {
  const std::string proxy = relay.Origin();
  // These are process variables that libcurl reads by default; the transport must ignore all
  // three.
  testsupport::ScopedProcessEnv http("http_proxy", proxy);
  testsupport::ScopedProcessEnv https("HTTPS_PROXY", proxy);
  testsupport::ScopedProcessEnv all("ALL_PROXY", proxy);
  CurlTransport transport(Direct());
  auto resp = transport.RoundTrip(
      NewRequest(core::Context::Background(), "GET", "http://upstream.invalid/"));
  EXPECT_FALSE(resp) << "went through the variables' proxy";
  EXPECT_TRUE(relay.Requests().empty());
}

TEST_F(TransportTest, SharedClientReachesLoopbackDirectlyAndCanBeReplaced) {
  relay.Handle("GET", "/a",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.body = "1"}; });
  auto resp = Client(5s).Do(Get("/a"));
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(ReadBody(*resp->body, 10).value(), "1");

  CurlTransport other(Direct());
  {
    // The replacement lasts only for this scope, after which the earlier shared transport is back.
    ScopedSharedTransport replaced(other);
    EXPECT_EQ(&SharedTransport(), &other);
  }
  EXPECT_NE(&SharedTransport(), &other);
}

TEST_F(TransportTest, OnlyHttpAndHttps) {
  CurlTransport transport(Direct());
  // Every scheme here other than http and https must be refused.
  for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    EXPECT_FALSE(transport.RoundTrip(NewRequest(core::Context::Background(), "GET", url))) << url;
  }
}

}  // namespace
}  // namespace quorvex::netx
