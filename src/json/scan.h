// The strict JSON scanner (RFC 8259 grammar) under the validator, the decoder and the encoder's
// re-layout of raw JSON. It walks the text with an explicit stack, so no input can exhaust the
// call stack, and refuses nesting deeper than `kMaxDepth`.
//
// Bytes of 0x80 and above inside strings are taken as they are, valid UTF-8 or not: client files
// with a stray legacy byte in a string are still files we can read and edit.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::json {

// Every syntax error wraps this sentinel: "invalid JSON: ... at offset N".
extern const core::Error ErrSyntax;

inline constexpr std::size_t kMaxDepth = 1000;

// JSON's white space: space, tab, line feed and carriage return, and nothing else.
inline constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class TokenKind {
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kName,    // a member name; `raw` is the quoted string, the colon after it is consumed
  kString,  // `raw` is the quoted string with its escapes
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,  // the text is exhausted after one complete value
};

struct Token {
  TokenKind kind;
  std::size_t offset;  // of the token's first byte
  std::string_view raw;
};

// What a text may hold between its tokens besides whitespace.
enum class Grammar {
  kJSON,
  // Also "//" and "/*" comments, and one comma after the last value of a container (a trailing
  // comma): what a JSONC text reads as its plain view (jsonc.h) would, at the same offsets.
  kJSONC,
};

class Scanner {
 public:
  explicit Scanner(std::string_view text, Grammar grammar = Grammar::kJSON)
      : text_(text), comments_(grammar == Grammar::kJSONC) {}

  core::Result<Token> Next();
  // Containers open at this point.
  std::size_t depth() const { return stack_.size(); }

 private:
  enum class State { kValue, kObjectFirst, kObjectName, kArrayFirst, kAfterValue, kDone };

  core::Result<Token> Value();
  core::Result<Token> Name();
  core::Result<Token> Close(char closer);
  core::Result<std::size_t> StringEnd(std::size_t quote) const;
  core::Result<std::size_t> NumberEnd(std::size_t start) const;
  Token Finish(TokenKind kind, std::size_t start, std::size_t end);
  core::Error Unexpected(std::size_t at) const;
  void SkipSpace();

  std::string_view text_;
  bool comments_;  // and trailing commas
  std::size_t pos_ = 0;
  State state_ = State::kValue;
  std::vector<char> stack_;  // '{' or '[' per open container
};

// Whether the text is exactly one JSON value with optional whitespace around it (and what
// kJSONC adds).
core::Status Validate(std::string_view text, Grammar grammar = Grammar::kJSON);
bool Valid(std::string_view text, Grammar grammar = Grammar::kJSON);

}  // namespace quorvex::json
