// The YAML editor on any text: an accepted edit reads back, with the project's reader and with
// libyaml, as the old data with exactly the edit; and editing one top-level entry on its own
// gives what editing the whole text gives, byte for byte, refusals included.
#include "edit/check.h"
#include "edit/yaml.h"
#include "fuzz/target.h"
#include "fuzz/values.h"

QUORVEX_FUZZ_TARGET(yaml_edit) {
  using namespace quorvex;
  fuzz::Input in(input);
  const fuzz::PathEdit e = fuzz::ReadPathEdit(in);
  auto after = edit::PatchYAML(e.text, e.sets, e.deletes);
  auto whole = edit::PatchWholeYAML(e.text, e.sets, e.deletes);
  if (after.has_value() != whole.has_value() || (after && *after != *whole) ||
      (!after && after.error().Text() != whole.error().Text())) {
    return "editing one entry differs from editing the whole text";
  }
  if (!after) return std::nullopt;  // refused: the file editor then writes nothing
  return edit::check::YAMLEdit(e.text, e.sets, e.deletes, *after);
}
