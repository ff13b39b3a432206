/*
 * Implements the strict scanner as a state machine over state_ and a stack of open container
 * bytes. Each Next call first skips white space (and comments in JSONC) and then emits exactly one
 * token through Value, Name or Close. Finish then chooses the state that follows a scalar or a
 * closer. Strings end where the shared StringClose says, and are then checked byte by byte;
 * numbers follow a hand-written grammar. Validate pulls tokens until kEnd or the first error, and
 * every error carries ErrSyntax and the offset.
 */
#include "json/scan.h"

#include "core/format.h"
#include "core/strings.h"
#include "json/skip.h"

namespace quorvex::json {

// SyntaxError wraps this sentinel with %w, so a caller can match any syntax error against it
// regardless of message and offset.
const core::Error ErrSyntax("invalid JSON");

namespace {

bool IsHex(char c) {
  return core::IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that end a run of plain string content: an escape, a control character. (A quotation
// mark inside is always an escaped one.)
constexpr core::ByteSet kStringStops([](char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '\\';
});

core::Error SyntaxError(std::string_view what, std::size_t offset) {
  return core::Errorf("%w: %s at offset %d", ErrSyntax, what, offset);
}

}  // namespace

// In JSONC, white space and comments can alternate any number of times before a token; without
// comments the loop stops at the first non-space byte.
void Scanner::SkipSpace() {
  while (pos_ < text_.size()) {
    if (IsSpace(text_[pos_])) {
      ++pos_;
      continue;
    }
    if (!comments_) return;
    // An unclosed comment stays where it starts, where no token can begin.
    const std::size_t end = SkipComment(text_, pos_);
    // When end equals pos_, the byte is not a comment start, such as a lone '/'; pos_ stays put so
    // the token handler reports it as an unexpected character.
    if (end == pos_ || end == kUnclosedComment) return;
    pos_ = end;
  }
}

// Past the end of the text the message says end of input, which is how truncated documents such as
// "{\"a\":" are reported.
core::Error Scanner::Unexpected(std::size_t at) const {
  if (at >= text_.size()) return SyntaxError("unexpected end of input", at);
  return SyntaxError(core::Sprintf("unexpected character %q", text_.substr(at, 1)), at);
}

// After a scalar or closer, an empty stack means the top-level value is complete, so the next call
// accepts only the end of the text; otherwise it expects a comma or the container's closer.
Token Scanner::Finish(TokenKind kind, std::size_t start, std::size_t end) {
  pos_ = end;
  state_ = stack_.empty() ? State::kDone : State::kAfterValue;
  return Token{kind, start, text_.substr(start, end - start)};
}

// Each state expects a different token: kDone accepts only the end, so "[1] 2" fails on the 2,
// while an opened container first allows its closer.
core::Result<Token> Scanner::Next() {
  SkipSpace();
  switch (state_) {
    case State::kDone:
      if (pos_ == text_.size()) return Token{TokenKind::kEnd, pos_, {}};
      return std::unexpected(Unexpected(pos_));
    case State::kObjectFirst:
      if (pos_ < text_.size() && text_[pos_] == '}') return Close('}');
      return Name();
    case State::kObjectName:
      return Name();
    case State::kArrayFirst:
      if (pos_ < text_.size() && text_[pos_] == ']') return Close(']');
      return Value();
    case State::kAfterValue: {
      if (pos_ >= text_.size()) return std::unexpected(Unexpected(pos_));
      const bool object = stack_.back() == '{';
      const char closer = object ? '}' : ']';
      const char c = text_[pos_];
      if (c == closer) return Close(c);
      if (c != ',') return std::unexpected(Unexpected(pos_));
      // After a comma a closer is accepted only in JSONC, as a trailing comma. In plain JSON,
      // "[1,]" goes on to Value, which rejects ']'. ",," fails in Name because a comma is not a
      // quotation mark.
      ++pos_;
      SkipSpace();
      if (comments_ && pos_ < text_.size() && text_[pos_] == closer) return Close(closer);
      return object ? Name() : Value();
    }
    case State::kValue:
      return Value();
  }
  return std::unexpected(Unexpected(pos_));
}

// Close is reached only in container states, so the stack has an entry to pop; the token covers
// the single closer byte at pos_.
core::Result<Token> Scanner::Close(char closer) {
  stack_.pop_back();
  return Finish(closer == '}' ? TokenKind::kEndObject : TokenKind::kEndArray, pos_, pos_ + 1);
}

// The colon is consumed here along with any space or comments before it, so the kName token covers
// just the quoted name and the next call starts at the value.
core::Result<Token> Scanner::Name() {
  if (pos_ >= text_.size() || text_[pos_] != '"') return std::unexpected(Unexpected(pos_));
  const std::size_t start = pos_;
  auto end = StringEnd(start);
  if (!end) return std::unexpected(end.error());
  pos_ = *end;
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return std::unexpected(Unexpected(pos_));
  ++pos_;
  state_ = State::kValue;
  return Token{TokenKind::kName, start, text_.substr(start, *end - start)};
}

core::Result<Token> Scanner::Value() {
  if (pos_ >= text_.size()) return std::unexpected(Unexpected(pos_));
  const std::size_t start = pos_;
  const char c = text_[pos_];
  if (c == '{' || c == '[') {
    // The check runs before pushing, so at most kMaxDepth containers are open at once and the next
    // one opened fails at its own offset.
    if (stack_.size() >= kMaxDepth) {
      return std::unexpected(SyntaxError(core::Sprintf("nesting deeper than %d", kMaxDepth), pos_));
    }
    stack_.push_back(c);
    ++pos_;
    state_ = c == '{' ? State::kObjectFirst : State::kArrayFirst;
    return Token{c == '{' ? TokenKind::kBeginObject : TokenKind::kBeginArray, start,
                 text_.substr(start, 1)};
  }
  if (c == '"') {
    auto end = StringEnd(start);
    if (!end) return std::unexpected(end.error());
    return Finish(TokenKind::kString, start, *end);
  }
  if (c == '-' || core::IsAsciiDigit(c)) {
    auto end = NumberEnd(start);
    if (!end) return std::unexpected(end.error());
    return Finish(TokenKind::kNumber, start, *end);
  }
  struct Literal {
    std::string_view word;
    TokenKind kind;
  };
  for (const Literal& literal :
       {Literal{"true", TokenKind::kTrue}, Literal{"false", TokenKind::kFalse},
        Literal{"null", TokenKind::kNull}}) {
    // A literal needs only its own bytes to match here; "trueX" yields true, and the following 'X'
    // then fails in kAfterValue or kDone. "nul" is shorter than "null", so no substring matches
    // and start is reported.
    if (text_.substr(start, literal.word.size()) == literal.word) {
      return Finish(literal.kind, start, start + literal.word.size());
    }
  }
  return std::unexpected(Unexpected(start));
}

// The closing quotation mark comes from the shared skipper; the bytes before it are then checked
// in order, so that the first fault is the one reported.
core::Result<std::size_t> Scanner::StringEnd(std::size_t quote) const {
  const std::size_t close = StringClose(text_, quote);
  // When the string never closes, the bytes up to the end of the text are still checked, so a bad
  // escape or control character earlier in the text is reported before "unterminated string".
  const std::size_t last = close == std::string_view::npos ? text_.size() : close;
  std::size_t i = quote + 1;
  while (i < last) {
    const unsigned char c = static_cast<unsigned char>(text_[i]);
    if (!kStringStops(static_cast<char>(c))) {
      ++i;
      continue;
    }
    if (c < 0x20) return std::unexpected(SyntaxError("control character in string", i));
    // A backslash as the last byte of the text can only occur when no closing quotation mark was
    // found, so it ends the check and falls through to "unterminated string".
    if (i + 1 >= text_.size()) break;
    const char e = text_[i + 1];
    if (e == 'u') {
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (k >= text_.size() || !IsHex(text_[k])) {
          return std::unexpected(SyntaxError("invalid \\u escape in string", i));
        }
      }
      i += 6;
    } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
      i += 2;
    } else {
      return std::unexpected(SyntaxError("invalid escape in string", i));
    }
  }
  if (close != std::string_view::npos) return close + 1;
  return std::unexpected(SyntaxError("unterminated string", quote));
}

// The caller guarantees start is inside the text and holds '-' or a digit. Only a single 0 may
// lead, so "01" ends after the 0 and the 1 then fails as an unexpected character. "-", "1." and
// "1e" fail because a required run of digits is empty.
core::Result<std::size_t> Scanner::NumberEnd(std::size_t start) const {
  std::size_t i = start;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text_.size() && core::IsAsciiDigit(text_[i])) ++i;
    return i > from;
  };
  const auto bad = [&] { return std::unexpected(SyntaxError("invalid number", start)); };
  if (text_[i] == '-') ++i;
  if (i < text_.size() && text_[i] == '0') {
    ++i;
  } else if (!digits()) {
    return bad();
  }
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    if (!digits()) return bad();
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!digits()) return bad();
  }
  return i;
}

// Every token consumes at least one byte, so the loop ends at kEnd or at the first error; empty
// text fails at once with "unexpected end of input".
core::Status Validate(std::string_view text, Grammar grammar) {
  Scanner scanner(text, grammar);
  while (true) {
    auto token = scanner.Next();
    if (!token) return std::unexpected(token.error());
    if (token->kind == TokenKind::kEnd) return core::Ok();
  }
}

bool Valid(std::string_view text, Grammar grammar) { return Validate(text, grammar).has_value(); }

}  // namespace quorvex::json
