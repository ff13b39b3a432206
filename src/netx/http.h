// The exchange types every HTTP client of the program shares: requests with their context,
// answers with a body that is read as it arrives, and the transport that carries one exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace quorvex::netx {

// Header fields in the order they were added; names compare without letter case.
class Headers {
 public:
  // The first value of the field; empty when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the field with this one.
  void Set(std::string name, std::string value);
  void Add(std::string name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A stream of bytes read once: a request body being sent or a response body arriving.
class Body {
 public:
  virtual ~Body() = default;
  // Fills up to `buf.size()` bytes and returns how many; 0 only at the end.
  virtual core::Result<std::size_t> Read(std::span<char> buf) = 0;
  // The number of bytes it will give, when known in advance.
  virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }
};

// A body held in memory.
class BytesBody final : public Body {
 public:
  explicit BytesBody(std::string bytes)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  explicit BytesBody(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  core::Result<std::size_t> Read(std::span<char> buf) override;
  std::optional<std::uint64_t> Size() const override { return bytes_->size() - offset_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t offset_ = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // The body to send; none for a request without one.
  std::shared_ptr<Body> body;
  // Makes the body afresh, so the request can be sent again (after a failure before sending, or
  // to follow a redirect that keeps the body); none when the body can be read only once.
  std::function<core::Result<std::shared_ptr<Body>>()> getBody;
  core::Context ctx = core::Context::Background();
};

// A request whose body (when given) is these bytes, which can be sent any number of times.
Request NewRequest(core::Context ctx, std::string method, std::string url,
                   std::optional<std::string> body = std::nullopt);

struct Response {
  int status = 0;
  Headers headers;
  // The answer's body; read it to its end or destroy it to give the connection back.
  std::unique_ptr<Body> body;
  // The address that gave this answer (the last one, after redirects).
  std::string url;
};

// Reads at most `limit` bytes of the body; what lies beyond is not read.
core::Result<std::string> ReadBody(Body& body, std::size_t limit);

// Carries one exchange: sends the request and returns the answer as soon as its header is in,
// whatever its status. Redirects are not followed here. Safe to use from many threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual core::Result<Response> RoundTrip(const Request& req) = 0;
};

// The standard reason phrase of an HTTP status; empty for a status without one.
std::string_view StatusText(int status);

// Refuses header names and values that could end a field early or add one: a control
// character in a value (a tab aside), or a name that is not a token. The refusal is local and
// not a network failure.
core::Status CheckHeaders(const Headers& headers);
// Refuses a method that is not a token.
core::Status CheckMethod(std::string_view method);

// Set for every request that does not fit on the wire as given.
extern const core::Error ErrInvalidRequest;

}  // namespace quorvex::netx
