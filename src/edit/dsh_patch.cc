/*
 * Reads a YAML patch whose single document is a block list of mappings, finds or creates entries
 * by their string `id`, edits their `config` mappings, and writes the text back while keeping
 * untouched items byte for byte. ParseDSHPatch keeps the raw bytes and the parsed stream, and
 * `root` points into that stream. Entry searches both the parsed items and the `added` list, and
 * DSHSet edits mapping nodes in place. Save rebuilds the text from the raw lines, re-emits or
 * drops only the items found in `changed`, appends `added`, restores CR LF and BOM, and re-parses
 * the result before writing it atomically.
 */
#include "edit/dsh_patch.h"

#include <algorithm>
#include <span>

#include "edit/file.h"
#include "yaml/emit.h"
#include "yaml/parse.h"
#include "yaml/value.h"

namespace quorvex::edit {

const core::Error ErrDSHNotList("DeepSeek Harness 补丁必须是有效的单文档 YAML 列表");
const core::Error ErrDSHFlowList("请先将 DeepSeek Harness 补丁转换成按行排列的 YAML 列表");
const core::Error ErrDSHIndented("暂时无法修改此 DeepSeek Harness 补丁的缩进格式");
const core::Error ErrDSHDuplicate("duplicate DeepSeek Harness patch entry");
const core::Error ErrDSHConfigNotMapping("DeepSeek Harness patch config is not a mapping");

namespace {

using yaml::Kind;
using yaml::Node;

// The only id whose entries may repeat: the harness applies them in order, so the last wins.
constexpr std::string_view kDefaultModelID = "agent-default-model";

// The set of white space includes "\r\n", so a line that still carries its line end counts as
// blank.
bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A line that holds only "-" apart from white space: an item whose content starts below.
bool IsLoneDash(std::string_view line) {
  // "-x" is not a lone dash, while "-" followed only by spaces or a line end is.
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '-') return false;
  return IsBlankLine(line.substr(first + 1));
}

// A line that a kept entry may end with: blank, or a comment in the first column.
bool IsTrailing(std::string_view line) { return IsBlankLine(line) || line.starts_with('#'); }

// The text split into lines that keep their "\n" (the last may have none).
std::vector<std::string_view> SplitLines(std::string_view text) {
  // Each line keeps its "\n", so joining the lines reproduces the text exactly; an empty text
  // gives no lines.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string_view> CommentLines(std::string_view comment) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Unlike SplitLines, this drops the "\n" and always yields at least one line: "" gives one empty
  // line, and "a\n" gives "a" and "".
  while (start <= comment.size()) {
    std::size_t end = comment.find('\n', start);
    if (end == std::string_view::npos) end = comment.size();
    lines.push_back(comment.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// The foot comment of an item without the lines that its kept trailing lines already hold
// (the foot's last lines are the trailing lines' first when both cover the same source lines).
std::string FootOutsideTrailing(std::string_view foot, std::span<const std::string_view> trailing) {
  std::vector<std::string_view> lines = CommentLines(foot);
  // Tries the longest overlap first. For example, foot "# a\n# b" and trailing lines "# b\n",
  // "\n": with j=2, "# b" does not match "# a"; with j=1, "# b" matches, so "# a" is kept.
  for (std::size_t j = std::min(lines.size(), trailing.size()); j > 0; --j) {
    bool same = true;
    for (std::size_t i = 0; i < j && same; ++i) {
      same = TrimRight(trailing[i]) == TrimRight(lines[lines.size() - j + i]);
    }
    if (!same) continue;
    std::string kept;
    for (std::size_t i = 0; i + j < lines.size(); ++i) {
      if (i > 0) kept += '\n';
      kept += lines[i];
    }
    return kept;
  }
  // With no overlap, the foot is kept whole.
  return std::string(foot);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

core::Status AppendItems(std::string& out, std::span<const Node* const> items) {
  if (items.empty()) return core::Ok();
  // All items go through the emitter in one call; an empty span writes nothing.
  auto text = yaml::EmitItems(items);
  if (!text) return std::unexpected(text.error());
  // Unchanged parts of an item are copied from the source, which may end its lines in CR LF;
  // the line ends of the whole text are settled at the end.
  out += ReplaceAll(*text, "\r\n", "\n");
  return core::Ok();
}

void EnsureLineEnd(std::string& out) {
  // Appended items must start on a line of their own; an empty output stays empty.
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// The line (from 0) where an item's text begins: its node's line, or the lone "-" above it.
core::Result<std::size_t> ItemStart(const Node& item, std::span<const std::string_view> lines) {
  // Node lines count from 1; a line of 0 is taken as the first line.
  std::size_t line = item.line > 0 ? static_cast<std::size_t>(item.line - 1) : 0;
  if (line >= lines.size()) return std::unexpected(ErrDSHIndented);
  // For "-\n  id: x", the node sits on the second line, so the item starts one line up, at the
  // lone dash.
  if (!lines[line].starts_with("- ") && line > 0 && IsLoneDash(lines[line - 1])) --line;
  std::string_view start = lines[line];
  // Only dashes in the first column are accepted, because Save splices whole lines and an indented
  // list would not split at item starts.
  bool firstColumnDash = start.starts_with("- ") || (start.starts_with('-') && IsLoneDash(start));
  if (!firstColumnDash) return std::unexpected(ErrDSHIndented);
  return line;
}

// Whether the text's documents are those of a patch: none, or one holding a list.
bool IsList(const yaml::Stream& stream) {
  const auto& docs = stream.documents;
  // A text with no documents counts as an empty patch.
  return docs.empty() || (docs.size() == 1 && docs[0]->content.size() == 1 &&
                          docs[0]->content[0]->kind == Kind::kSequence);
}

}  // namespace

core::Result<DSHPatch> ParseDSHPatch(std::string_view bytes) {
  DSHPatch patch;
  // The raw bytes, BOM included, are kept for Save to copy from.
  patch.raw = std::string(bytes);
  auto stream = yaml::Parse(TrimBOM(bytes));
  if (!stream || !IsList(*stream)) return std::unexpected(ErrDSHNotList);
  if (stream->documents.empty()) {
    // An empty text still gets a sequence owned by the patch, so `root` is never null.
    patch.emptyRoot_ = Node::Sequence();
    patch.emptyRoot_->tag = yaml::kSeqTag;
    patch.root = patch.emptyRoot_.get();
    patch.stream_ = std::move(*stream);
    return patch;
  }
  patch.root = stream->documents[0]->content[0].get();
  // `root` points to a node held by pointer, so moving the stream into the patch leaves it valid.
  patch.stream_ = std::move(*stream);
  return patch;
}

core::Result<DSHPatch> ReadDSHPatch(const std::filesystem::path& path) {
  auto bytes = Read(path);
  if (!bytes) return std::unexpected(bytes.error());
  // A file that does not exist reads as an empty patch.
  return ParseDSHPatch(bytes->value_or(""));
}

Node* DSHGet(Node* node, std::string_view key) {
  if (!node || node->kind != Kind::kMapping) return nullptr;
  return node->Get(key);
}

std::string DSHValue(const Node* node) {
  // Only string scalars count, so a plain number id gives "" and matches no non-empty id.
  if (!node || node->kind != Kind::kScalar || node->tag != yaml::kStrTag) return {};
  return node->value;
}

core::Status DSHSet(Node& mapping, std::string_view key, const std::optional<json::Value>& value) {
  std::size_t at = mapping.KeyIndex(key);
  if (!value) {
    if (at != yaml::npos) {
      // The content alternates keys and values, so the key and its value are erased as a pair.
      mapping.content.erase(mapping.content.begin() + static_cast<std::ptrdiff_t>(at),
                            mapping.content.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    }
    return core::Ok();
  }
  auto node = yaml::EncodeValue(*value);
  if (!node) return std::unexpected(node.error());
  if (at != yaml::npos) {
    const Node& old = *mapping.content[at + 1];
    (*node)->headComment = old.headComment;
    (*node)->lineComment = old.lineComment;
    (*node)->footComment = old.footComment;
    mapping.content[at + 1] = std::move(*node);
    return core::Ok();
  }
  // A new key goes at the end of the mapping.
  mapping.content.push_back(Node::Scalar(yaml::kStrTag, key));
  mapping.content.push_back(std::move(*node));
  return core::Ok();
}

core::Result<DSHEntry> DSHPatch::Entry(std::string_view id, bool create) {
  Node* found = nullptr;
  auto consider = [&](Node* item) -> core::Status {
    if (item->kind != Kind::kMapping || DSHValue(DSHGet(item, "id")) != id) return core::Ok();
    // For the default-model id, a later match overwrites `found`, so the last entry is the one
    // returned.
    if (found && id != kDefaultModelID) {
      return std::unexpected(core::Error::Wrap(
          "DeepSeek Harness 补丁有重复的 " + std::string(id) + " 条目", {ErrDSHDuplicate}));
    }
    found = item;
    return core::Ok();
  };
  for (auto& item : root->content) {
    if (auto s = consider(item.get()); !s) return std::unexpected(s.error());
  }
  // Items made earlier in this run are found again rather than made twice.
  for (auto& item : added) {
    if (auto s = consider(item.get()); !s) return std::unexpected(s.error());
  }
  if (!found) {
    // Without `create`, a missing entry gives an empty DSHEntry and nothing is added.
    if (!create) return DSHEntry{};
    auto item = Node::Mapping();
    item->tag = yaml::kMapTag;
    if (auto s = DSHSet(*item, "id", json::Value(std::string(id))); !s) {
      return std::unexpected(s.error());
    }
    found = item.get();
    added.push_back(std::move(item));
  }
  Node* config = DSHGet(found, "config");
  if (!config && create) {
    if (auto s = DSHSet(*found, "config", json::Value(json::Object{})); !s) {
      return std::unexpected(s.error());
    }
    config = DSHGet(found, "config");
  }
  // A `config` that is not a mapping fails even when `create` is false.
  if (config && config->kind != Kind::kMapping) {
    return std::unexpected(
        core::Error::Wrap("DeepSeek Harness 的 " + std::string(id) + " 配置必须是 YAML 映射",
                          {ErrDSHConfigNotMapping}));
  }
  return DSHEntry{found, config};
}

core::Status DSHPatch::Save(const std::filesystem::path& path) {
  // When nothing was added or marked, the file is not rewritten.
  if (added.empty() && changed.empty()) return core::Ok();
  std::string_view body = TrimBOM(raw);
  // A single CR LF anywhere makes the whole output use CR LF.
  const bool crlf = body.find("\r\n") != std::string_view::npos;
  const std::string text = ReplaceAll(body, "\r\n", "\n");
  const std::vector<std::string_view> lines = SplitLines(text);
  // A non-empty flow list cannot be spliced by lines; an empty "[]" falls through to the last
  // branch.
  if ((root->style & yaml::kFlowStyle) && !root->content.empty()) {
    return std::unexpected(ErrDSHFlowList);
  }
  auto writeLines = [&lines](std::string& out, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < lines.size(); ++i) out += lines[i];
  };
  std::vector<const Node*> newItems;
  for (const auto& item : added) newItems.push_back(item.get());

  std::string out;
  out.reserve(text.size() + 256);
  if (!root->content.empty()) {
    std::vector<std::size_t> starts;
    for (const auto& item : root->content) {
      auto start = ItemStart(*item, lines);
      if (!start) return std::unexpected(start.error());
      starts.push_back(*start);
    }
    std::size_t listEnd = lines.size();
    // A "..." line ends the list, and lines from there on are copied unchanged.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].starts_with("...")) {
        listEnd = i;
        break;
      }
    }
    writeLines(out, 0, starts[0]);
    bool kept = false;
    for (std::size_t k = 0; k < root->content.size(); ++k) {
      Node& item = *root->content[k];
      std::size_t from = starts[k];
      // An item runs to the next item's start, or to the list end for the last one, and covers at
      // least one line.
      std::size_t to = std::max(from + 1, k + 1 < starts.size() ? starts[k + 1] : listEnd);
      std::size_t trailing = to;
      while (trailing > from + 1 && IsTrailing(lines[trailing - 1])) --trailing;
      auto mark = changed.find(&item);
      if (mark == changed.end()) {
        // Unmarked items are copied byte for byte.
        writeLines(out, from, to);
        kept = true;
        continue;
      }
      // A false mark re-emits the item; a true mark drops it but still writes its trailing lines.
      if (!mark->second) {
        // The comment lines above the item and below it stay in the kept lines around it.
        item.headComment.clear();
        item.footComment = FootOutsideTrailing(item.footComment,
                                               std::span(lines).subspan(trailing, to - trailing));
        const Node* one[] = {&item};
        if (auto s = AppendItems(out, one); !s) return s;
        kept = true;
      }
      writeLines(out, trailing, to);
    }
    EnsureLineEnd(out);
    if (auto s = AppendItems(out, newItems); !s) return s;
    // When every item is dropped and none is added, "[]" keeps the text a list; for example,
    // dropping the only entry of "- id: a\n" gives "[]\n".
    if (!kept && newItems.empty()) out += "[]\n";
    writeLines(out, listEnd, lines.size());
  } else if (root->line == 0) {
    writeLines(out, 0, lines.size());
    EnsureLineEnd(out);
    if (auto s = AppendItems(out, newItems); !s) return s;
  } else {
    // The line holding the empty list is replaced by its line comment, if any, and by the new
    // items.
    std::size_t line = static_cast<std::size_t>(root->line - 1);
    writeLines(out, 0, line);
    if (!root->lineComment.empty()) out += root->lineComment + "\n";
    if (auto s = AppendItems(out, newItems); !s) return s;
    writeLines(out, line + 1, lines.size());
  }
  // Line ends were unified to "\n" at the start and are set back to CR LF here.
  if (crlf) out = ReplaceAll(out, "\n", "\r\n");
  if (raw.starts_with(kBOM)) out.insert(0, kBOM);
  // The check needs the data only, not the comments and layout that editing keeps.
  yaml::ParseOptions plain;
  plain.keepLayout = false;
  // A result that no longer reads as one list is not written.
  auto check = yaml::Parse(TrimBOM(out), plain);
  if (!check || !IsList(*check)) return std::unexpected(ErrDSHNotList);
  return WriteAtomic(path, out);
}

}  // namespace quorvex::edit
