#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format
# says (clang-format --dry-run -Werror). The whole tree is checked, not the
# files a change touched: it takes about a second, and no base revision is
# needed, so a file changed in any earlier commit, or on a clean clone of
# main, is checked all the same.
# Exits 0 when every file is formatted, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -- "${patterns[@]}")

if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no tracked C or C++ file"
  exit 0
fi
if clang-format --dry-run -Werror "${files[@]}"; then
  echo "check_format: ${#files[@]} tracked C and C++ files formatted"
else
  echo "check_format: run clang-format -i on the files above" >&2
  exit 1
fi
