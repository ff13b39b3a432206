#!/bin/sh
# The C++ sources of a checkout, as its .clang-format lays them out: the files git tracks and the
# new ones it does not ignore, so that a new file fails before it is added. A tracked file already
# deleted from the work tree is no source any more.
#   sh source-format.sh CHECKOUT
set -eu
cd "$1"
git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' |
  xargs -0 sh -c 'for f; do if [ -f "$f" ]; then printf "%s\0" "$f"; fi; done' - |
  xargs -0r clang-format --dry-run -Werror
