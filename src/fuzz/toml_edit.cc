// The TOML editors on any text: an accepted edit reads back, with toml++, as the old data with
// exactly the edit; a refused one says why.
#include "edit/check.h"
#include "edit/toml_text.h"
#include "fuzz/target.h"
#include "fuzz/values.h"

QUORVEX_FUZZ_TARGET(toml_edit) {
  using namespace quorvex;
  fuzz::Input in(input);
  std::uint8_t op = in.Byte();
  std::uint8_t names = in.Byte();
  const edit::check::TOMLName& table = edit::check::TOMLTableNames()[names % 8];
  const edit::check::TOMLName& key = edit::check::TOMLKeyNames()[(names / 8) % 8];
  std::string_view text = in.Rest();
  json::Value value = fuzz::ValueFor(op / 4);
  edit::TOMLEdit after;
  edit::check::TOMLChange change;
  switch (op % 4) {
    case 0:
      after = edit::SetTOMLKeyText(text, table.written, key.written, value);
      change = {table.parts, key.parts, &value, false};
      break;
    case 1:
      after = edit::DelTOMLKeyText(text, table.written, key.written);
      change = {table.parts, key.parts, nullptr, false};
      break;
    case 2:
      after = edit::SetTOMLTopText(text, {edit::KV{key.written, value}});
      change = {{}, key.parts, &value, false};
      break;
    default:
      after = edit::DelTOMLTableText(text, table.written);
      change = {table.parts, {}, nullptr, true};
      break;
  }
  if (!after || !*after) return std::nullopt;
  return edit::check::TOMLEdit(text, change, **after);
}
