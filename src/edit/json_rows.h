// Editing arrays in clients' JSON and JSONC files in place: rows (objects identified by a string
// member "id") and lists of strings. Only the bytes of the elements concerned change, and new
// elements are laid out like their neighbours.
//
// An array is named by a dotted member path in the syntax of the JSON editor, or by the empty
// path for an array that is the file's whole top-level value. Errors reach the caller without a
// file path; the Chinese ones are shown to the user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/kv.h"

namespace quorvex::edit {

extern const core::Error ErrConfigNotJSON;   // "配置必须是有效的 JSON 或 JSONC"
extern const core::Error ErrConfigNotArray;  // "模型配置必须是数组"
extern const core::Error ErrConfigNoList;    // "配置中缺少要更新的列表"

// One row to put into an array of objects: the value of its "id" member, and its other members
// (`path` a plain member name).
struct JSONRow {
  std::string id;
  std::vector<KV> fields;
};

// Removes the first row of each id in `removeIDs`, then patches the row of each `rows` entry
// (only the members named) or appends it as a new row; an absent array is created.
core::Status PatchJSONRows(const std::filesystem::path& path, std::string_view arrayPath,
                           const std::vector<JSONRow>& rows,
                           const std::vector<std::string>& removeIDs);

// Removes every occurrence of each string of `remove`, then appends each string of `add` (again
// when already present). The array must exist.
core::Status PatchJSONStringList(const std::filesystem::path& path, std::string_view arrayPath,
                                 const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove);

}  // namespace quorvex::edit
