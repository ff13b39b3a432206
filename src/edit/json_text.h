// The byte-level pieces of the JSON editors, shared by the member edits and the array edits.
//
// Every edit works on two texts of equal length: the text as read (comments and all) and its
// plain-JSON view, where comments and trailing commas are spaces. Positions are found in the view
// (or by a JSONC scan of the text as read, which gives the same ones) and bytes are cut from and
// inserted into the text as read at the same positions, so nothing outside the edited span moves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/kv.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/value.h"

namespace quorvex::edit {

extern const core::Error ErrInvalidJSON;   // "invalid JSON/JSONC"
extern const core::Error ErrTopNotObject;  // "top level is not a JSON object"
// "the edit would leave invalid JSON/JSONC; not written"
extern const core::Error ErrEditBreaksJSON;
// "the member is named more than once in its object; not edited"
extern const core::Error ErrRepeatedMember;

inline constexpr std::size_t kNoPos = std::string_view::npos;

// Space, tab, carriage return and line feed.
bool IsJSONSpace(char c);
bool IsBlank(std::string_view text);

// The run of spaces and tabs at the start of the line that holds `pos`.
std::string_view LineIndent(std::string_view text, std::size_t pos);
// The unit of one nesting level below a line indented by `indent`, learnt from the line after
// `pos`, else a tab where the file indents with tabs, else two spaces.
std::string IndentUnit(std::string_view text, std::size_t pos, std::string_view indent);
// `value` encoded to stand at `pos`: compact in a one-line text, else indented like that line.
core::Result<std::string> MarshalAt(std::string_view text, std::size_t pos, const json::Value& v);

// The first position at or after `pos` that is neither whitespace nor inside a comment; the
// text's length for an unclosed comment or the end.
std::size_t NextToken(std::string_view text, std::size_t pos);
// After a CR LF pair or a line feed that starts exactly at `pos`, else `pos`.
std::size_t PastLineEnd(std::string_view text, std::size_t pos);
// The start of the line that holds `pos`.
std::size_t LineStart(std::string_view text, std::size_t pos);

// A text ready for edits: the commas that stand before a closing bracket without following a
// value removed, and its plain-JSON view when that came with the same pass (no lone comma and
// no unclosed comment; else empty, to be made from `text`). Both are made when first asked for,
// and a walk of the text as read can spare them. A text without comments and trailing commas is
// its own view; another's view lives in the thread's spare buffer, taken and given back, so that
// edits of a large file one after the other reuse it instead of faulting in fresh pages. It
// views `text` as given, which must outlive it.
class JSONDraft {
 public:
  explicit JSONDraft(std::string_view text) : read_(text) {}
  ~JSONDraft();
  JSONDraft(const JSONDraft&) = delete;
  JSONDraft& operator=(const JSONDraft&) = delete;

  std::string_view text() const;
  std::string_view view() const;
  // `path` walked in the text as read (json::ValidWalk), when that is valid JSONC without a lone
  // comma: then it is its own draft text, and the walk is the one its view would give.
  std::optional<json::PathWalk> WalkAsRead(std::string_view path) const;

 private:
  void Prepare() const;

  std::string_view read_;
  // What the walk or the preparation found; the accessors are const, the draft made on demand.
  mutable bool clean_ = false;  // the text as read is its own draft text
  mutable bool prepared_ = false;
  mutable std::string_view text_;
  mutable std::string_view view_;
  mutable std::string dropped_;  // the text without its lone commas, when it had any
  mutable json::Blanked blanked_;
};
// The draft's text.
std::string DropLoneCommas(std::string_view text);

// The plain-JSON view of a text, comments and trailing commas as spaces; ErrInvalidJSON when
// that is not JSON.
core::Result<std::string> PlainView(std::string_view text);

// One change of a text: `length` bytes at `offset` become `content`.
struct JSONChange {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string content;
  // The bytes replaced are one whole value of the text's plain view.
  bool wholeValue = false;
};
std::string Apply(std::string_view text, const JSONChange& change);

// A change that puts a JSON scalar in place of one whole value cannot make a valid JSONC text
// invalid, so the text need not be checked again: the bytes before and after the value are read
// in the same state as before (outside any string or comment, since a value starts and ends
// there in the plain view), the plain view with the scalar in place is the same grammar with one
// value replaced by another, no comma changes its neighbours, and a scalar adds no nesting.
// Carriage returns added before line feeds keep that too (a line feed stands outside strings).
bool ScalarInPlace(const JSONChange& change);
// JSON text with "//" and "/*" comments, one trailing comma per container and a leading
// byte-order mark; a lone comma, an unclosed comment or an empty text is not.
bool ValidJSONC(std::string_view text);
// Refuses `next` when it is not valid JSONC and `before` was.
core::Status CheckJSONC(std::string_view next, std::string_view before);

// Refuses a path that leads through a member whose name its object repeats (in the plain-JSON
// view): the edit would change one of them while the file reads as another, wrapped with the
// path up to that member.
core::Status CheckUnrepeated(std::string_view view, std::string_view path);

// SetJSONBytes as one change, located in `view`, the text's valid plain view.
core::Result<JSONChange> SetJSONChange(std::string_view text, std::string_view view,
                                       std::string_view path, const json::Value& value);
// SetJSONChange with the path already walked in `view` (json::ValidWalk). The view is read only
// where a member is inserted (InsertsAlong), and may be left empty where none is.
core::Result<JSONChange> SetJSONChangeAlong(std::string_view text, std::string_view view,
                                            std::string_view path, const json::Value& value,
                                            const json::PathWalk& walk);
// Whether setting `path` where `walk` leads inserts a member; else it replaces the value found.
bool InsertsAlong(const json::PathWalk& walk, std::string_view path);

// Sets the value at a dotted path, creating members on the way; the top level must be an object.
core::Result<std::string> SetJSONBytes(std::string_view text, std::string_view path,
                                       const json::Value& value);

// Adds members to the object at a dotted path, each `KV` path one member name (a backslash
// escaping the next character), with the bytes that setting "<objectPath>.<name>" for each in
// order would give. When the object exists and has none of the names, that is one pass over the
// text; otherwise the members are set one by one.
core::Result<std::string> AddJSONMembersBytes(std::string_view text, std::string_view objectPath,
                                              const std::vector<KV>& members);

struct Deleted {
  std::string text;
  bool changed;
};
// Deletes the member at a dotted path with its comma and, when it has its own line, that line.
core::Result<Deleted> DelJSONBytes(std::string_view text, std::string_view path);

}  // namespace quorvex::edit
