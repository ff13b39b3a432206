// The JSON editor on any text: an accepted edit of a file that reads as JSON reads back as the
// old data with exactly the edit.
#include "edit/check.h"
#include "edit/json.h"
#include "fuzz/target.h"
#include "fuzz/values.h"

QUORVEX_FUZZ_TARGET(json_edit) {
  using namespace quorvex;
  fuzz::Input in(input);
  const fuzz::PathEdit e = fuzz::ReadPathEdit(in);
  auto after = edit::PatchJSON(e.text, e.sets, e.deletes);
  if (!after) return std::nullopt;
  return edit::check::JSONEdit(e.text, e.sets, e.deletes, *after);
}
