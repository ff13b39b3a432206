// The program's one error model.
//
// An Error is an immutable value with an identity. Sentinels are Errors made once and compared
// by identity (`Is`), through any depth of wrapping and joining. Wrapping keeps the causes, so
// "%s: %w" texts stay recognisable; a typed payload (such as the relay's API error) can be asked
// for with `As`. Results are `std::expected`, never exceptions.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::core {

class Error {
 public:
  // A new error with an identity of its own.
  explicit Error(std::string text);

  // An error whose text is given and whose causes are found again by `Is` and `As`.
  static Error Wrap(std::string text, std::vector<Error> causes);

  // Several errors as one: texts on lines of their own, each still found by `Is`.
  static Error Join(std::vector<Error> errors);

  // An error that carries a typed value, which `As<P>` returns.
  template <class P>
  static Error WithPayload(std::string text, P payload) {
    Error e(std::move(text));
    e.MutableNode().payload = std::move(payload);
    return e;
  }

  // An error that carries a typed value and keeps its causes, for a failure that adds both
  // detail (such as the address of a failed exchange) and the reason underneath it.
  template <class P>
  static Error WithPayload(std::string text, P payload, std::vector<Error> causes) {
    Error e = Wrap(std::move(text), std::move(causes));
    e.MutableNode().payload = std::move(payload);
    return e;
  }

  const std::string& Text() const { return node_->text; }

  // True when this error is `target` itself or holds it as a cause at any depth.
  bool Is(const Error& target) const;

  // The payload of type P of this error or of its first cause that has one, depth first.
  template <class P>
  const P* As() const {
    if (const P* p = std::any_cast<P>(&node_->payload)) return p;
    for (const Error& cause : node_->causes) {
      if (const P* p = cause.As<P>()) return p;
    }
    return nullptr;
  }

  const std::vector<Error>& Causes() const { return node_->causes; }

 private:
  struct Node {
    std::string text;
    std::vector<Error> causes;
    std::any payload;
  };
  Node& MutableNode() { return *std::const_pointer_cast<Node>(node_); }

  std::shared_ptr<const Node> node_;
};

// A result the caller must look at: dropping one unread is a compile error, since a failure
// ignored is a failure reported as success.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> e)  // NOLINT(google-explicit-constructor)
      : std::expected<T, Error>(std::move(e)) {}
  using std::expected<T, Error>::operator=;
};
using Status = Result<void>;

inline Status Ok() { return {}; }

// The text of a failed result's error, or "" for success; for tests and messages.
template <class T>
std::string ErrorText(const Result<T>& r) {
  return r ? std::string() : r.error().Text();
}

}  // namespace quorvex::core
