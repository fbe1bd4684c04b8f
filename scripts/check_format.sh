#!/usr/bin/env bash
# Checks that the C and C++ files a change touches are formatted as
# .clang-format says (clang-format --dry-run -Werror).
#
# A change is every commit of the branch that main does not hold, and the
# working tree's edits on top: the files checked are those added, copied,
# modified or renamed, and still present, between a base revision and the
# working tree, whichever commit of the change touched them. The base:
#   - RTC_FORMAT_BASE when set (any revision);
#   - otherwise the merge base of HEAD with origin/main, or with main when
#     there is no origin/main; when HEAD is on main itself there is no
#     change, and nothing is checked;
#   - otherwise (no main to compare with) none: every tracked C and C++
#     file is checked.
# Exits 0 when every file checked is formatted, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
base=""
if [ -n "${RTC_FORMAT_BASE:-}" ]; then
  base=$(git rev-parse --verify -q "$RTC_FORMAT_BASE^{commit}") || {
    echo "check_format: RTC_FORMAT_BASE '$RTC_FORMAT_BASE' is not a revision" >&2
    exit 1
  }
else
  for main in origin/main main; do
    if git rev-parse --verify -q "$main^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$main") || {
        echo "check_format: HEAD and $main have no common history" >&2
        exit 1
      }
      if [ "$base" = "$(git rev-parse HEAD)" ]; then
        echo "check_format: HEAD is on $main, no change to check (RTC_FORMAT_BASE=REV checks since REV)"
        exit 0
      fi
      break
    fi
  done
fi

files=()
if [ -n "$base" ]; then
  since="since $(git rev-parse --short "$base")"
  list=(git diff -z --name-only --diff-filter=ACMR "$base" -- "${patterns[@]}")
else
  since="tracked (no main to compare with)"
  list=(git ls-files -z -- "${patterns[@]}")
fi
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <("${list[@]}")

if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no C or C++ file $since"
  exit 0
fi
if clang-format --dry-run -Werror "${files[@]}"; then
  echo "check_format: ${#files[@]} C and C++ file(s) $since formatted"
else
  echo "check_format: run clang-format -i on the files above" >&2
  exit 1
fi
