#!/usr/bin/env bash
# The installed tree on its own: installed into a temporary prefix, moved
# to another path, and the embedded deployment run there from a working
# folder that starts empty and gets only what the installed tree provides.
# The robot must reach the goal of robot.conf; the final pose is checked
# here against that goal, not taken from the program's own verdict.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cmake=$3
unset LD_LIBRARY_PATH RTC_BUILD_DIR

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

for f in bin/rtc-manager bin/rtc-ctl bin/rtc-launch bin/robot-demo bin/Dravone bin/Quessa \
         lib/robot-navigation/libsvm.so lib/robot-navigation/librtc_middleware.so \
         lib/robot-navigation/libquandrel_stubs.so lib/robot-navigation/Dravone.so lib/robot-navigation/Quessa.so \
         share/robot-navigation/robot.conf share/robot-navigation/robot-distributed.conf \
         share/robot-navigation/distributed/common.conf share/robot-navigation/route_map \
         share/robot-navigation/509map.jpg share/robot-navigation/Dravone.conf share/robot-navigation/idl/Quandrel.idl; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# After the move every program, library and module still finds all it
# needs, and nothing of ours from the build or the source tree. The motor
# driver takes the controller library from the installed tree, which is
# what lets a real one replace the stand-in there.
for f in "$prefix"/bin/* "$lib"/*.so; do
  deps=$(ldd "$f") || fail "ldd $f"
  if grep -q "not found" <<<"$deps"; then fail "$f: $(grep 'not found' <<<"$deps")"; fi
  if grep -q -e "$build" -e "$source" <<<"$deps"; then fail "$f loads from the build tree: $deps"; fi
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -v -q '\[\$ORIGIN'; then
    fail "$f has a run path outside the installed tree: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"
  fi
done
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
echo "installed, moved and run to the goal from $prefix"
