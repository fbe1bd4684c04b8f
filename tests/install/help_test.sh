#!/usr/bin/env bash
# Every program answers -h and --help with its usage on standard output and
# status 0, before it starts anything; an argument it does not know gets
# the usage on standard error and status 2. The programs are those the
# build installs, taken from the bin folder of an installation into a
# temporary prefix (so that no new one is missed), and the built tools that
# are not installed, given by path.
#   help_test.sh BUILD_DIR CMAKE [TOOL...]
set -u
build=$1
cmake=$2
shift 2
unset LD_LIBRARY_PATH

tmp=$(mktemp -d /tmp/rtc-help-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
out=$tmp/stdout
err=$tmp/stderr
if ! "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: install"
  exit 1
fi
programs=()
for f in "$tmp"/prefix/bin/*; do
  [ -f "$f" ] && [ -x "$f" ] && programs+=("$f")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "FAIL: no program installed in bin"
  exit 1
fi
programs+=("$@")

failures=0
fail() {
  echo "FAIL: $*"
  echo "  stdout: $(head -c 300 "$out")"
  echo "  stderr: $(head -c 300 "$err")"
  failures=$((failures + 1))
}

for program in "${programs[@]}"; do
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
[ "$failures" -eq 0 ] && echo "${#programs[@]} programs answer -h, --help and an unknown argument: ${programs[*]##*/}"
exit $((failures > 0))
