// The YAML editor on any text: an accepted edit reads back, with the project's reader and with
// libyaml, as the old data with exactly the edit.
#include "edit/check.h"
#include "edit/yaml.h"
#include "fuzz/target.h"
#include "fuzz/values.h"

QUORVEX_FUZZ_TARGET(yaml_edit) {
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
  auto after = edit::PatchYAML(text, sets, deletes);
  if (!after) return std::nullopt;  // refused: the file editor then writes nothing
  return edit::check::YAMLEdit(text, sets, deletes, *after);
}
