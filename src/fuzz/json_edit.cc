// The JSON editor on any text: an accepted edit of a file that reads as JSON reads back as the
// old data with exactly the edit.
#include "edit/check.h"
#include "edit/json.h"
#include "fuzz/target.h"
#include "fuzz/values.h"

QUORVEX_FUZZ_TARGET(json_edit) {
  using namespace quorvex;
  fuzz::Input in(input);
  std::uint8_t op = in.Byte();
  std::string key(in.Line());
  std::string_view text = in.Rest();
  std::vector<edit::KV> sets;
  std::vector<std::string> deletes;
  if (op % 4 == 3) {
    deletes.push_back(key);
  } else {
    sets.push_back({key, fuzz::ValueFor(op / 4)});
  }
  auto after = edit::PatchJSON(text, sets, deletes);
  if (!after) return std::nullopt;
  return edit::check::JSONEdit(text, sets, deletes, *after);
}
