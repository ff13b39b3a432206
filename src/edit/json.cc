#include "edit/json.h"

#include "core/format.h"
#include "edit/file.h"
#include "filememo/filememo.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "platform/fs.h"

namespace quorvex::edit {

namespace {

core::Error InFile(const std::filesystem::path& path, const core::Error& err) {
  return core::Errorf("%s: %w", path, err);
}

// The text an edit starts from: the file without its byte-order mark, "{}" when it is blank.
std::string Starting(std::string text) { return IsBlank(text) ? "{}\n" : text; }

// The sets of `kvs` applied one after the other.
core::Result<std::string> SetAll(std::string text, const std::vector<KV>& kvs) {
  for (const KV& kv : kvs) {
    auto next = SetJSONBytes(text, kv.path, kv.value);
    if (!next) return next;
    text = std::move(*next);
  }
  return text;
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
  auto read = Read(path);
  if (!read) return std::unexpected(read.error());
  const std::string start = Starting(std::move(*read).value_or(""));
  const std::string clean = DropLoneCommas(start);
  auto edited = SetAll(clean, kvs);
  if (!edited) return std::unexpected(InFile(path, edited.error()));
  const std::string next = KeepCRLF(*edited, start);
  if (auto ok = CheckJSONC(next, clean); !ok) return std::unexpected(InFile(path, ok.error()));
  return WriteAtomic(path, next);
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
  const std::string start = Starting(std::string(TrimBOM(data)));
  const std::string clean = DropLoneCommas(start);
  auto edited = SetAll(clean, kvs);
  if (!edited) return edited;
  std::string text = std::move(*edited);
  for (const std::string& p : deletes) {
    auto deleted = DelJSONBytes(text, p);
    if (!deleted) return std::unexpected(deleted.error());
    text = std::move(deleted->text);
  }
  text = KeepCRLF(text, start);
  if (auto ok = CheckJSONC(text, clean); !ok) return std::unexpected(ok.error());
  return mark ? std::string(kBOM) + text : text;
}

}  // namespace quorvex::edit
