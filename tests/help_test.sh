#!/usr/bin/env bash
# Every program given answers -h and --help with its usage on standard
# output and status 0, before it starts anything; an argument it does not
# know gets the usage on standard error and status 2.
#   help_test.sh PROGRAM...
set -u
failures=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

fail() {
  echo "FAIL: $*"
  echo "  stdout: $(head -c 300 "$out")"
  echo "  stderr: $(head -c 300 "$err")"
  failures=$((failures + 1))
}

for program in "$@"; do
  name=$(basename "$program")
  #      argument           status  stream  text
  while read -r argument status stream text; do
    timeout 20 "$program" "$argument" >"$out" 2>"$err" </dev/null
    got=$?
    file=$out
    [ "$stream" = stderr ] && file=$err
    if [ "$got" -ne "$status" ]; then
      fail "$name $argument: status $got, expected $status"
    elif ! grep -q -- "$text" "$file"; then
      fail "$name $argument: no \"$text\" on $stream"
    elif [ "$stream" = stdout ] && [ -s "$err" ]; then
      fail "$name $argument: the help wrote to standard error"
    fi
  done <<CASES
-h                  0  stdout  ^usage: $name
--help              0  stdout  ^usage: $name
--no-such-option    2  stderr  usage: $name
CASES
done
[ "$failures" -eq 0 ] && echo "$# programs answer -h, --help and an unknown argument"
exit $((failures > 0))
