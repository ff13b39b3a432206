#!/bin/sh
# The format check reads the files it says it reads: in a checkout of the test's own, a new file
# that git does not ignore fails it before it is added, while an ignored one and a tracked file
# deleted from the work tree leave it passing.
#   sh source-format-test.sh CHECK CLANG_FORMAT_STYLE
set -eu
check=$(realpath "$1")
style=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
git init -q .
cp "$style" .clang-format
printf 'int kept;\n' >kept.cc
printf 'int gone;\n' >gone.cc
printf 'ignored.cc\n' >.gitignore
git add .clang-format .gitignore kept.cc gone.cc
rm gone.cc
printf 'int  ignored ;\n' >ignored.cc

fail() {
  echo "source-format-test: $1" >&2
  exit 1
}
sh "$check" . || fail "a checkout laid out as it should be fails"
printf 'int  added ;\n' >added.cc
if sh "$check" . 2>output; then fail "a new file that is not laid out passes"; fi
grep -q 'added.cc' output || fail "the failure does not name the new file: $(cat output)"
if grep -q 'ignored.cc' output; then fail "an ignored file was read"; fi
echo "source-format-test: passed"
