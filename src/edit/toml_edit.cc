/*
 * Runs each public TOML editor as one read, one text edit and at most one write. EditPieces reads
 * the file, passes the edit its text without a byte-order mark (or an empty text when the file is
 * missing), and writes the pieces the edit returns. EditSplice and EditFile adapt edits that
 * answer with a splice or with a whole edited text to that one path. Each public setter or deleter
 * only picks its text function and whether a missing file is created or skipped.
 */
#include <functional>

#include "core/format.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "edit/toml_text.h"

namespace quorvex::edit {
namespace {

// kCreate lets a missing file reach the edit as an empty text, so setters create it; kSkip returns
// ok before the edit runs, so deleters leave it missing.
enum class Missing { kCreate, kSkip };

// Reads the file, edits its text and writes the result once, as the pieces the edit gives.
// Parse and validation errors name the path; read and write errors are the file layer's own.
template <class Edit>
core::Status EditPieces(const std::filesystem::path& path, Missing missing, const Edit& edit) {
  auto held = ReadForEdit(path);
  if (!held) return std::unexpected(held.error());
  if (!*held && missing == Missing::kSkip) return core::Ok();
  auto edited = edit(*held ? TrimBOM(**held) : std::string_view());
  if (!edited) return std::unexpected(core::Errorf("%s: %w", path, edited.error()));
  // An edit whose result is optional can answer nothing, for example a deleter that finds no
  // table, and then the file is not written. A result without has_value, as from
  // SetTOMLTableAndTopPieces, is written whenever the edit succeeds.
  if constexpr (requires { edited->has_value(); }) {
    if (!*edited) return core::Ok();
    return WriteAtomic(path, (*edited)->Pieces());
  } else {
    return WriteAtomic(path, edited->Pieces());
  }
}

core::Status EditSplice(const std::filesystem::path& path, Missing missing,
                        const std::function<TOMLSplice(std::string_view)>& edit) {
  return EditPieces(path, missing, edit);
}

core::Status EditFile(const std::filesystem::path& path, Missing missing,
                      const std::function<TOMLEdit(std::string_view)>& edit) {
  // AsSplice turns the whole-text answer into the splice form, so both kinds of edit end in
  // EditPieces.
  return EditSplice(path, missing, [&](std::string_view text) { return AsSplice(edit(text)); });
}

}  // namespace

core::Status SetTOMLTable(const std::filesystem::path& path, std::string_view name,
                          const std::vector<TOMLKV>& kvs) {
  return EditFile(path, Missing::kCreate,
                  [&](std::string_view text) { return SetTOMLTableText(text, name, kvs); });
}

core::Status SetTOMLKey(const std::filesystem::path& path, std::string_view table,
                        std::string_view key, const TOMLValue& value) {
  return EditSplice(path, Missing::kCreate, [&](std::string_view text) {
    return SetTOMLKeySplice(text, table, key, value);
  });
}

core::Status DelTOMLKey(const std::filesystem::path& path, std::string_view table,
                        std::string_view key) {
  return EditFile(path, Missing::kSkip,
                  [&](std::string_view text) { return DelTOMLKeyText(text, table, key); });
}

core::Status DelTOMLTable(const std::filesystem::path& path, std::string_view table) {
  return EditFile(path, Missing::kSkip,
                  [&](std::string_view text) { return DelTOMLTableText(text, table); });
}

core::Status SetTOMLTop(const std::filesystem::path& path, const std::vector<TOMLKV>& kvs) {
  return EditFile(path, Missing::kCreate,
                  [&](std::string_view text) { return SetTOMLTopText(text, kvs); });
}

core::Status SetTOMLTableAndTop(const std::filesystem::path& path, std::string_view name,
                                const std::vector<TOMLKV>& kvs, const std::vector<TOMLKV>& top) {
  return EditPieces(path, Missing::kCreate, [&](std::string_view text) {
    return SetTOMLTableAndTopPieces(text, name, kvs, top);
  });
}

core::Status DelTOMLTop(const std::filesystem::path& path, const std::vector<std::string>& keys) {
  return EditFile(path, Missing::kSkip,
                  [&](std::string_view text) { return DelTOMLTopText(text, keys); });
}

core::Status SetTOMLTablesMatching(const std::filesystem::path& path,
                                   const std::vector<std::string>& names,
                                   const std::vector<Table>& tables) {
  return EditFile(path, Missing::kCreate, [&](std::string_view text) {
    return SetTOMLTablesMatchingText(text, names, tables);
  });
}

}  // namespace quorvex::edit
