#!/usr/bin/env bash
# No program or module takes a library from the folder it is started in.
# Every program, shared library and module of the build tree has a run path
# of absolute entries only, no empty or relative one. Then the manager of
# the build tree, and that of an installation into a temporary prefix, is
# started in a working folder holding a copy of every library it and the
# display's module need (libomnithread.so.4, libopencv_core.so.406, ours...),
# with that module loaded; the libraries it has mapped (/proc/PID/maps) must
# be the ones its run path and the system name, none from the working folder.
#   planted_library_test.sh BUILD_DIR CMAKE
set -uo pipefail
build=$(cd "$1" && pwd)
cmake=$2
unset LD_LIBRARY_PATH RTC_BUILD_DIR
source "$(cd "$(dirname "$0")" && pwd)/run_paths.sh"

tmp=$(cd "$(mktemp -d /tmp/rtc-planted-XXXXXX)" && pwd -P)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
isElf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

checked=0
for f in "$build"/bin/* "$build"/lib/*.so* "$build"/modules/*.so; do
  [ -f "$f" ] && isElf "$f" || continue
  faults=$(runPathFaults "$f") || fail "$faults"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no program, library or module in $build"

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  fail "install"
  exit 1
}

# Starts MANAGER in an empty folder with copies of the libraries that it and
# the module need, and checks what it maps once the module is loaded.
#   plantedRun NAME MANAGER MODULE
plantedRun() {
  local name=$1 manager=$2 module=$3 work=$tmp/work-$1 maps before=$failures
  mkdir "$work"
  # "soname => path (address)" lines; the loader's own entries have no path.
  ldd "$manager" "$module" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' | sort -u >"$tmp/$name.libs"
  grep -q '^libomnithread.so.4 ' "$tmp/$name.libs" || fail "$name: $manager needs no libomnithread.so.4"
  while read -r soname path; do
    cp "$path" "$work/$soname"
  done <"$tmp/$name.libs"
  (cd "$work" && exec "$manager" -o manager.modules.preload:Brastel -o logger.file_name:"$tmp/$name.log") \
    >"$tmp/$name.out" 2>&1 &
  pid=$!
  local waited=0
  until grep -q "/$(basename "$module")\$" "/proc/$pid/maps" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge 600 ]; then
      fail "$name: $manager never loaded $(basename "$module"): $(cat "$tmp/$name.out")"
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      pid=
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  maps=$(awk 'NF >= 6 { print $6 }' "/proc/$pid/maps" | sort -u)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  pid=
  local planted
  planted=$(grep -F "$work/" <<<"$maps")
  [ -z "$planted" ] || fail "$name: $manager mapped libraries from its working folder: $planted"
  local omnithread
  omnithread=$(awk '$1 == "libomnithread.so.4" { print $2 }' "$tmp/$name.libs")
  grep -q -x -F "$(realpath "$omnithread")" <<<"$maps" ||
    fail "$name: $manager did not map the system's $(realpath "$omnithread")"
  [ "$failures" -eq "$before" ] &&
    echo "$name: $(wc -l <"$tmp/$name.libs") libraries planted in the working folder, none of them mapped"
}

plantedRun built "$build/bin/rtc-manager" "$build/modules/Brastel.so"
plantedRun installed "$tmp/prefix/bin/rtc-manager" "$tmp/prefix/lib/robot-navigation/Brastel.so"

[ "$failures" -eq 0 ] || exit 1
echo "$checked files of the build tree without an empty or relative run path entry; no planted library loaded"
