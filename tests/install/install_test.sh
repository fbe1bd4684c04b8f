#!/usr/bin/env bash
# The installed tree on its own: installed into a temporary prefix, moved
# to another path, and the embedded deployment run there from a working
# folder that starts empty and gets only what the installed tree provides.
# The robot must reach the goal of robot.conf; the final pose is checked
# here against that goal, not taken from the program's own verdict. Last,
# another controller library of the stand-in's interface replaces libsvm.so
# in the installed tree, and the motor driver loads that one.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE REPLACEMENT_LIBSVM [sanitized]
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cmake=$3
replacement=$4
sanitized=${5:-}
unset LD_LIBRARY_PATH RTC_BUILD_DIR
source "$(dirname "$0")/run_paths.sh"

tmp=$(cd "$(mktemp -d /tmp/rtc-install-XXXXXX)" && pwd -P)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

"$cmake" --install "$build" --prefix "$tmp/first" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
mkdir -p "$tmp/moved"
mv "$tmp/first" "$tmp/moved/prefix"
prefix=$tmp/moved/prefix
lib=$prefix/lib/robot-navigation
share=$prefix/share/robot-navigation

# Everything the build made for use and every file the deployments read:
# the shared libraries and modules of the build tree, the IDL files, the
# deployment files with their route map, map image and motor settings.
for f in bin/rtc-manager bin/rtc-ctl bin/rtc-launch bin/robot-demo; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
for f in "$build"/lib/*.so "$build"/modules/*.so; do
  [ -f "$lib/$(basename "$f")" ] || fail "$(basename "$f") is not installed in lib/robot-navigation"
done
for f in "$source"/idl/*.idl; do
  cmp -s "$f" "$share/idl/$(basename "$f")" || fail "idl/$(basename "$f") is not installed"
done
(cd "$source/deploy" && ls *.conf distributed/* route_map 509map.jpg) >"$tmp/deploy.list"
grep -q -x Dravone.conf "$tmp/deploy.list" || fail "no Dravone.conf among the deployment files"
while read -r f; do
  cmp -s "$source/deploy/$f" "$share/$f" || fail "$f is not installed in share/robot-navigation"
done <"$tmp/deploy.list"

# After the move every program, library and module still finds all it
# needs, and nothing of ours from the build or the source tree; no
# installed file, text or binary, names either tree. The motor driver takes
# the controller library from the installed tree, which is what lets a
# real one replace the stand-in there.
elves=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$f")
done < <(find "$prefix" -type f -print0)
[ ${#elves[@]} -gt 0 ] || fail "no ELF file installed"
for f in "${elves[@]}"; do
  deps=$(ldd "$f") || fail "ldd $f"
  if grep -q "not found" <<<"$deps"; then fail "$f: $(grep 'not found' <<<"$deps")"; fi
  if grep -q -e "$build" -e "$source" <<<"$deps"; then fail "$f loads from the build tree: $deps"; fi
  # Every entry of every run path is relative to the file itself.
  faults=$(runPathFaults "$f" installed) || fail "$faults"
done
# A sanitizer build's own records of global variables keep their files'
# full paths, for its reports; such a build is for tests, not for a robot.
if [ "$sanitized" != sanitized ]; then
  named=$(grep -r -l -a -F -e "$build" -e "$source" -e "$(realpath "$build")" -e "$(realpath "$source")" "$prefix" || true)
  [ -z "$named" ] || fail "installed files name the build or source tree: $named"
fi
for f in "$prefix/bin/Dravone" "$lib/Dravone.so"; do
  svm=$(ldd "$f" | awk '$1 == "libsvm.so" { print $3 }')
  [ -n "$svm" ] && [ "$(realpath "$svm")" = "$lib/libsvm.so" ] || fail "$f takes libsvm.so from \"$svm\", not $lib"
done

# The run: no load path is given, so the manager finds its modules from its
# own executable.
work=$tmp/work
mkdir "$work"
cd "$work"
cp "$share/route_map" "$share/Dravone.conf" .
status=0
timeout 220 "$prefix/bin/robot-demo" -f "$share/robot.conf" \
  -o component.RouteMonitor0.conf.default.time_limit:150 >"$tmp/demo.out" 2>&1 || status=$?
cat "$tmp/demo.out"
[ "$status" -eq 0 ] || { tail -n 30 robot.log 2>/dev/null; fail "robot-demo ended with status $status"; }
grep -q "Goal heading reached" "$tmp/demo.out" || fail "the goal heading was not reached"

# "Final pose (x, y, heading); goal node ..." against the goal of robot.conf.
goal_x=$(sed -n 's/^component.Gandry0.conf.default.01_x: *//p' "$share/robot.conf")
goal_y=$(sed -n 's/^component.Gandry0.conf.default.02_y: *//p' "$share/robot.conf")
goal_th=$(sed -n 's/^component.Gandry0.conf.default.03_th: *//p' "$share/robot.conf")
pose=$(sed -n 's/^Final pose (\([-0-9.]*\), \([-0-9.]*\), \([-0-9.]*\)).*/\1 \2 \3/p' "$tmp/demo.out" | tail -n 1)
[ -n "$pose" ] || fail "no final pose"
awk -v pose="$pose" -v gx="$goal_x" -v gy="$goal_y" -v gth="$goal_th" 'BEGIN {
  split(pose, p, " ")
  d = sqrt((p[1] - gx) ^ 2 + (p[2] - gy) ^ 2)
  h = p[3] - gth
  while (h > 3.14159265) h -= 2 * 3.14159265
  while (h < -3.14159265) h += 2 * 3.14159265
  if (h < 0) h = -h
  printf "final pose %s: %.3f m and %.3f rad from the goal (%s, %s, %s)\n", pose, d, h, gx, gy, gth
  exit !(d < 0.1 && h < 0.05)
}' || fail "the final pose is not at the goal"
[ -s robot.log ] || fail "no robot.log in the working folder"

# The replacement says so when it is loaded: by the motor driver's program,
# and by the manager loading its module (the manager then stops, since the
# second module it is asked for does not exist).
cp "$replacement" "$lib/libsvm.so"
"$prefix/bin/Dravone" --help >/dev/null 2>"$tmp/program.err" || fail "Dravone --help with the replacement"
grep -q "replacement controller library loaded" "$tmp/program.err" ||
  fail "the motor driver's program did not load the replacement: $(cat "$tmp/program.err")"
status=0
timeout 20 "$prefix/bin/rtc-manager" -o manager.modules.preload:Dravone,NoSuchModule >/dev/null 2>"$tmp/manager.err" ||
  status=$?
[ "$status" -eq 1 ] || fail "rtc-manager ended with status $status: $(cat "$tmp/manager.err")"
grep -q "replacement controller library loaded" "$tmp/manager.err" ||
  fail "the motor driver's module did not load the replacement: $(cat "$tmp/manager.err")"
echo "installed, moved and run to the goal from $prefix; a replacement libsvm.so is the one loaded"
