#!/usr/bin/env bash
# Checks that the C and C++ files a change touches are formatted as
# .clang-format says (clang-format --dry-run -Werror); files nobody touched
# are never checked, so the tree need not be formatted as a whole.
#
# "Touched" means added, copied, modified or renamed, and still present,
# between a base revision and the working tree (so uncommitted edits count):
#   - RTC_FORMAT_BASE when set (any revision, e.g. main);
#   - otherwise the merge base with origin/main, when that remote branch
#     exists and the merge base is not HEAD itself;
#   - otherwise HEAD's parent (the last commit), when HEAD has one;
#   - otherwise (no history, e.g. a shallow clone of depth 1) nothing.
# Exits 0 when every touched file is formatted, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

base=""
if [ -n "${RTC_FORMAT_BASE:-}" ]; then
  base=$(git rev-parse --verify -q "$RTC_FORMAT_BASE^{commit}") || {
    echo "check_format: RTC_FORMAT_BASE '$RTC_FORMAT_BASE' is not a revision" >&2
    exit 1
  }
elif git rev-parse --verify -q origin/main >/dev/null; then
  base=$(git merge-base HEAD origin/main 2>/dev/null || true)
  [ "$base" = "$(git rev-parse HEAD)" ] && base=""
fi
if [ -z "$base" ]; then
  base=$(git rev-parse --verify -q 'HEAD~1^{commit}' || true)
fi
if [ -z "$base" ]; then
  echo "check_format: no base revision to compare with, nothing checked"
  exit 0
fi

files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git diff -z --name-only --diff-filter=ACMR "$base" -- \
  '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')

if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no C or C++ file changed since $(git rev-parse --short "$base")"
  exit 0
fi
if clang-format --dry-run -Werror "${files[@]}"; then
  echo "check_format: ${#files[@]} changed file(s) formatted"
else
  echo "check_format: run clang-format -i on the files above" >&2
  exit 1
fi
