/*
 * Implements the shared HTTP types: an ordered header list with case-insensitive names, an
 * in-memory body, requests whose body can be replayed, bounded body reading, and local checks of
 * methods and header fields against the token grammar. These checks run before anything reaches
 * the wire.
 */
#include "netx/http.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "core/strings.h"

namespace quorvex::netx {

const core::Error ErrInvalidRequest("net: invalid request");

namespace {

using core::EqualFold;

// Token characters of a field name or method are digits, ASCII letters and these fifteen symbols;
// every byte of 0x80 or above is refused.
bool TokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty string is not a token, so an empty header name or method is refused.
bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return TokenChar(c); });
}

// Refuses every byte below 0x20 except tab, and also DEL. CR and LF fall in that range, so a value
// can never begin a new line. Bytes of 0x80 and above pass.
bool ValidFieldValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

}  // namespace

// The search is linear and case-insensitive, and returns the earliest-added value, so after Add of
// a duplicate the first value still wins. An empty result cannot tell an absent field from an
// empty value.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (EqualFold(n, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return EqualFold(f.first, name); });
}

// Deleting first and then appending moves the field to the end of the order, after all other
// fields.
void Headers::Set(std::string name, std::string value) {
  Del(name);
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFold(f.first, name); });
}

// Copies what remains past offset_, at most buf.size() bytes. Once offset_ reaches the end, n is
// 0, which marks the end of the body. Example: reading 10 bytes through a 4-byte buffer gives 4,
// 4, 2, then 0.
core::Result<std::size_t> BytesBody::Read(std::span<char> buf) {
  const std::size_t n = std::min(buf.size(), bytes_->size() - offset_);
  std::memcpy(buf.data(), bytes_->data() + offset_, n);
  offset_ += n;
  return n;
}

// The bytes are shared between the first body and each body that getBody makes. Every replay
// therefore starts at its own offset 0, and the string is not copied.
Request NewRequest(core::Context ctx, std::string method, std::string url,
                   std::optional<std::string> body) {
  Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.ctx = std::move(ctx);
  if (body) {
    auto bytes = std::make_shared<const std::string>(std::move(*body));
    req.body = std::make_shared<BytesBody>(bytes);
    req.getBody = [bytes]() -> core::Result<std::shared_ptr<Body>> {
      return std::make_shared<BytesBody>(bytes);
    };
  }
  return req;
}

// Stops at the limit, at the end of the body (Read gives 0), or at the first read error, which
// discards what was already read. Example: with limit 40000 it reads 16384, then 16384, then asks
// for only 7232, so no bytes past the limit are pulled from the body.
core::Result<std::string> ReadBody(Body& body, std::size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - out.size());
    auto n = body.Read(std::span(buf, want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

// Fields are checked in order and only the first bad one is reported; a field's name is checked
// before its value.
core::Status CheckHeaders(const Headers& headers) {
  for (const auto& [name, value] : headers.All()) {
    if (!IsToken(name)) {
      return std::unexpected(
          core::Errorf("%w: invalid header field name %q", ErrInvalidRequest, name));
    }
    // The value stays out of the message: it may be a key or a token.
    if (!ValidFieldValue(value)) {
      return std::unexpected(
          core::Errorf("%w: invalid header field value for %q", ErrInvalidRequest, name));
    }
  }
  return core::Ok();
}

// A method is held to the same token rule as a header name, so a space or slash in it is refused.
core::Status CheckMethod(std::string_view method) {
  if (IsToken(method)) return core::Ok();
  return std::unexpected(core::Errorf("%w: invalid method %q", ErrInvalidRequest, method));
}

// Codes without a phrase here, such as 306 or 999, give an empty string.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

}  // namespace quorvex::netx
