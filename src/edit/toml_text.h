// The TOML editors on texts: the text as read (byte-order mark removed) in, the text to write
// out, its line ends kept like the old text's and already validated. Nothing (an empty
// optional) means there is nothing to write. The file editors of toml.h wrap these.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/kv.h"
#include "edit/toml.h"

namespace quorvex::edit {

using TOMLEdit = core::Result<std::optional<std::string>>;

TOMLEdit SetTOMLTableText(std::string_view text, std::string_view name,
                          const std::vector<TOMLKV>& kvs);
TOMLEdit SetTOMLKeyText(std::string_view text, std::string_view table, std::string_view key,
                        const TOMLValue& value);
// SetTOMLKeyText as the pieces of the new text: a value replaced in place leaves the rest of the
// text where it is, for the file editor to write without a copy.
using TOMLSplice = core::Result<std::optional<Splice>>;
TOMLSplice SetTOMLKeySplice(std::string_view text, std::string_view table, std::string_view key,
                            const TOMLValue& value);
// A whole new text as a splice of one piece.
TOMLSplice AsSplice(TOMLEdit edited);
TOMLEdit DelTOMLKeyText(std::string_view text, std::string_view table, std::string_view key);
TOMLEdit DelTOMLTableText(std::string_view text, std::string_view table);
TOMLEdit SetTOMLTopText(std::string_view text, const std::vector<TOMLKV>& kvs);
// SetTOMLTableText, then SetTOMLTopText on its text, with the text read once.
TOMLEdit SetTOMLTableAndTopText(std::string_view text, std::string_view name,
                                const std::vector<TOMLKV>& kvs, const std::vector<TOMLKV>& top);
// A new text as a new start, a stretch of the old text and a new end, one after the other.
struct TOMLPieces {
  std::string head;
  std::string_view middle;
  std::string tail;
  std::array<std::string_view, 3> Pieces() const { return {head, middle, tail}; }
};
// SetTOMLTableAndTopText in pieces: a table appended after the old text's lines leaves them,
// but the root's, where they are, for the file editor to write without a copy.
core::Result<TOMLPieces> SetTOMLTableAndTopPieces(std::string_view text, std::string_view name,
                                                  const std::vector<TOMLKV>& kvs,
                                                  const std::vector<TOMLKV>& top);
TOMLEdit DelTOMLTopText(std::string_view text, const std::vector<std::string>& keys);
TOMLEdit SetTOMLTablesMatchingText(std::string_view text, const std::vector<std::string>& names,
                                   const std::vector<Table>& tables);

}  // namespace quorvex::edit
