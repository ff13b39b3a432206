#include "edit/json.h"

#include <functional>

#include "core/format.h"
#include "edit/file.h"
#include "filememo/filememo.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"
#include "platform/fs.h"

namespace quorvex::edit {

namespace {

core::Error InFile(const std::filesystem::path& path, const core::Error& err) {
  return core::Errorf("%s: %w", path, err);
}

// The text an edit starts from: the file without its byte-order mark, "{}" when it is blank.
std::string_view Starting(std::string_view text) { return IsBlank(text) ? "{}\n" : text; }

// The text the edits of one call made, line ends as they made them, and whether each of them put
// a scalar in place of a whole value (then the result needs no second check: see ScalarInPlace).
// One edit leaves the rest of the draft's text where it is.
struct Edited {
  Splice text;
  bool scalarsInPlace = true;
};

// The sets of `kvs` applied one after the other. The first walks its path as it checks the text,
// in the text as read when it can, which then needs its plain view only to insert a member.
core::Result<Edited> SetAll(const JSONDraft& draft, const std::vector<KV>& kvs) {
  if (kvs.empty()) return Edited{Splice(std::string(draft.text())), true};
  bool scalarsInPlace = true;
  std::optional<Splice> spliced;
  std::string joined;  // the text the latest change was made to, after the first
  for (const KV& kv : kvs) {
    std::string_view text, view;
    std::optional<json::PathWalk> walk;
    if (spliced) {
      joined = spliced->Text();  // made in full before the text it views is replaced
      text = joined;
    } else {
      walk = draft.WalkAsRead(kv.path);
      if (!walk || InsertsAlong(*walk, kv.path)) view = draft.view();
      // With a view (no lone comma, no unclosed comment), the view is no more valid than the
      // text read as JSONC.
      if (!walk && !view.empty()) return std::unexpected(ErrInvalidJSON);
      text = draft.text();
    }
    std::string made;
    core::Result<JSONChange> change;
    if (walk) {
      change = SetJSONChangeAlong(text, view, kv.path, kv.value, *walk);
    } else {
      auto plain = PlainView(text);
      if (!plain) return std::unexpected(plain.error());
      made = std::move(*plain);
      change = SetJSONChange(text, made, kv.path, kv.value);
    }
    if (!change) return std::unexpected(change.error());
    scalarsInPlace = scalarsInPlace && ScalarInPlace(*change);
    spliced.emplace(text, change->offset, change->offset + change->length,
                    std::move(change->content));
  }
  if (kvs.size() > 1) spliced = Splice(spliced->Text());  // `joined` is gone on return
  return Edited{std::move(*spliced), scalarsInPlace};
}

// The edited text with the line ends of the text it came from (dropped lone commas change
// none), refused when it would break the file.
core::Result<Splice> Finish(Edited edited, std::string_view clean) {
  Splice next = KeepCRLF(std::move(edited.text), clean);
  if (!edited.scalarsInPlace) {
    if (auto ok = CheckJSONC(next.Text(), clean); !ok) return std::unexpected(ok.error());
  }
  return next;
}

// The file read (a missing or blank one as "{}"), lone commas dropped, edited, and written back
// with its line ends when the result is still valid.
core::Status Rewrite(const std::filesystem::path& path,
                     const std::function<core::Result<Edited>(const JSONDraft&)>& edit) {
  auto held = ReadForEdit(path);
  if (!held) return std::unexpected(held.error());
  const JSONDraft draft(Starting(*held ? TrimBOM(**held) : ""));
  auto edited = edit(draft);
  if (!edited) return std::unexpected(InFile(path, edited.error()));
  auto next = Finish(std::move(*edited), draft.text());
  if (!next) return std::unexpected(InFile(path, next.error()));
  return WriteAtomic(path, next->Pieces());
}

}  // namespace

core::Result<std::shared_ptr<const std::string>> JSONHeld(const std::filesystem::path& path) {
  auto held = filememo::Read<std::string>("plain json", path, [](std::string_view bytes) {
    return core::Result<std::string>(json::ToJSON(TrimBOM(bytes)));
  });
  if (held) return *held;
  if (platform::IsNotFound(held.error())) return nullptr;
  return std::unexpected(held.error());
}

Got GetJSON(const std::filesystem::path& path, std::string_view query) {
  auto held = JSONHeld(path);
  if (!held || *held == nullptr || (*held)->empty()) return {};
  auto found = json::Query(**held, query);
  if (!found) return {};
  return Got{found->Text(), true};
}

core::Status SetJSON(const std::filesystem::path& path, const std::vector<KV>& kvs) {
  return Rewrite(path, [&](const JSONDraft& draft) { return SetAll(draft, kvs); });
}

core::Status AddJSONMembers(const std::filesystem::path& path, std::string_view objectPath,
                            const std::vector<KV>& members) {
  return Rewrite(path, [&](const JSONDraft& draft) -> core::Result<Edited> {
    auto added = AddJSONMembersBytes(draft.text(), objectPath, members);
    if (!added) return std::unexpected(added.error());
    return Edited{Splice(std::move(*added)), false};
  });
}

core::Status DelJSON(const std::filesystem::path& path, const std::vector<std::string>& paths) {
  auto read = Read(path);
  if (!read) return std::unexpected(read.error());
  if (!*read || IsBlank(**read)) return core::Ok();
  const std::string clean = DropLoneCommas(**read);
  std::string text = clean;
  bool changed = false;
  for (const std::string& p : paths) {
    auto deleted = DelJSONBytes(text, p);
    if (!deleted) return std::unexpected(InFile(path, deleted.error()));
    changed = changed || deleted->changed;
    text = std::move(deleted->text);
  }
  if (!changed) return core::Ok();
  if (auto ok = CheckJSONC(text, clean); !ok) return std::unexpected(InFile(path, ok.error()));
  return WriteAtomic(path, text);
}

core::Result<std::string> PatchJSON(std::string_view data, const std::vector<KV>& kvs,
                                    const std::vector<std::string>& deletes) {
  const bool mark = data.starts_with(kBOM);
  const JSONDraft draft(Starting(TrimBOM(data)));
  auto edited = SetAll(draft, kvs);
  if (!edited) return std::unexpected(edited.error());
  for (const std::string& p : deletes) {
    auto deleted = DelJSONBytes(edited->text.Text(), p);
    if (!deleted) return std::unexpected(deleted.error());
    edited->scalarsInPlace = edited->scalarsInPlace && !deleted->changed;
    edited->text = Splice(std::move(deleted->text));
  }
  auto text = Finish(std::move(*edited), draft.text());
  if (!text) return std::unexpected(text.error());
  return mark ? std::string(kBOM) + text->Text() : text->Text();
}

}  // namespace quorvex::edit
