#!/usr/bin/env bash
# The README's deployment commands, run as the README writes them: its
# blocks are taken from README.md itself, so that the test follows the text.
# "Deployments": the block that makes the working folder, then each line of
# the block of commands, each in a fresh copy of the top of a built tree
# (deploy/ and build/ of this one, nothing else) with a working folder made
# only by that first block. "Install": the block that runs the installed
# tree, with the prefix it names replaced by an installation into a
# temporary one. Every deployment runs to its goal: those that end by
# themselves must end with status 0 at the goal, those that run until they
# are stopped must print a pose at the goal of robot.conf and then stop in
# order, with status 0, at SIGINT. All run at the same time.
#   readme_deployments_test.sh SOURCE_DIR BUILD_DIR CMAKE
set -uo pipefail
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cmake=$3
unset LD_LIBRARY_PATH RTC_BUILD_DIR RTC_NAMESERVER DISPLAY
readme=$source/README.md

tmp=$(cd "$(mktemp -d /tmp/rtc-readme-XXXXXX)" && pwd -P)
pids=()
xvfb=
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The INDEX-th fenced block (from 1) of the README's section "## SECTION".
readmeBlock() {
  awk -v section="## $1" -v index_=$2 '
    /^## / { here = ($0 == section); next }
    /^```/ { if (!here) next; if (inside) { inside = 0; n++ } else inside = 1; next }
    inside && here && n == index_ - 1 { print }' "$readme"
}

setup=$(readmeBlock Deployments 1)
commands=$(readmeBlock Deployments 2)
installed=$(readmeBlock Install 3)
grep -q '^mkdir run && cd run$' <<<"$setup" || fail "no working folder made in \"Deployments\": $setup"
[ -n "$commands" ] || fail "no deployment commands in \"Deployments\""
grep -q '^P=' <<<"$installed" || fail "the installed tree's block of \"Install\" names no prefix: $installed"
[ "$failures" -eq 0 ] || exit 1

# The goal of robot.conf, which the deployments of the robot chain share.
goalOf() { sed -n "s/^component.Gandry0.conf.default.$1: *//p" "$source/deploy/robot.conf"; }
goalX=$(goalOf 01_x)
goalY=$(goalOf 02_y)
goalTh=$(goalOf 03_th)

# True when the last pose that the pose source printed in FILE is within
# 0.1 m and 0.05 rad of the goal.
atGoal() {
  grep -a -E '^[0-9]+ : X=' "$1" | tail -n 1 | awk -v gx="$goalX" -v gy="$goalY" -v gth="$goalTh" '
    { sub(/.*X=/, ""); split($0, f, /[ =]+/); x = f[1]; y = f[3]; th = f[5]
      h = th - gth
      while (h > 3.14159265) h -= 2 * 3.14159265
      while (h < -3.14159265) h += 2 * 3.14159265
      if (h < 0) h = -h
      found = ((x - gx) ^ 2 + (y - gy) ^ 2 < 0.01 && h < 0.05) }
    END { exit !found }'
}

# A copy of the top of a built tree: deploy/ and build/ only.
freshTree() {
  mkdir -p "$1"
  ln -s "$source/deploy" "$1/deploy"
  ln -s "$build" "$1/build"
}

# Starts one deployment in the background, in its own folder under $tmp:
#   startRun NAME FOLDER SCRIPT       (output in $tmp/NAME.out)
names=()
startRun() {
  (cd "$2" && exec bash -c "set -e
$3") >"$tmp/$1.out" 2>&1 &
  pids+=($!)
  names+=("$1")
}

# An X server for the display deployment, on a free display number.
if grep -q 'robot-display.conf' <<<"$commands"; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  [ -s "$tmp/display" ] || { fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"; exit 1; }
  export DISPLAY=:$(head -n 1 "$tmp/display")
fi

i=0
declare -A endsItself
while IFS= read -r line; do
  [ -z "$line" ] && continue
  i=$((i + 1))
  name=deployment$i
  freshTree "$tmp/$name"
  # The last word is the deployment file; the setup's last command leaves
  # the shell in the working folder.
  startRun "$name" "$tmp/$name" "$setup
exec $line"
  echo "$name: $line"
  case $line in
    *rtc-manager* | *robot-distributed.conf*) endsItself[$name]=no ;;
    *) endsItself[$name]=yes ;;
  esac
  printf '%s\n' "$line" >"$tmp/$name.command"
done <<<"$commands"
[ $i -ge 5 ] || fail "only $i deployment commands in \"Deployments\""

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || fail "install: $(cat "$tmp/install.log")"
mkdir "$tmp/installed"
startRun installed "$tmp/installed" "$(sed "s|^P=.*|P=$tmp/prefix|" <<<"$installed")"
endsItself[installed]=yes
printf '%s\n' "$installed" >"$tmp/installed.command"
echo "installed: $(tr '\n' ';' <<<"$installed")"

# The launcher's "no omniNames on PATH", at once and with status 1.
noNaming=0
out=$(cd "$tmp" && PATH=/nonexistent "$build/bin/rtc-launch" "$source/deploy/robot-distributed.conf" 2>&1) || noNaming=$?
[ "$noNaming" -eq 1 ] && grep -q "no omniNames on PATH" <<<"$out" ||
  fail "rtc-launch without omniNames on PATH: status $noNaming: $out"

# Those that end by themselves, at the goal; the others at the goal, then
# stopped with Ctrl-C's signal.
deadline=$((SECONDS + 240))
for k in "${!pids[@]}"; do
  name=${names[$k]}
  pid=${pids[$k]}
  out=$tmp/$name.out
  if [ "${endsItself[$name]}" = no ]; then
    until atGoal "$out"; do
      if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -gt $deadline ]; then break; fi
      sleep 0.5
    done
    if ! atGoal "$out"; then
      fail "$name ($(cat "$tmp/$name.command")): no pose at the goal: $(grep -a -E '^[0-9]+ : X=' "$out" | tail -n 1); $(grep -a -v -E '^[0-9]+ : X=' "$out" | tail -n 15)"
    elif grep -q 'rtc-launch' "$tmp/$name.command"; then
      # The control tool reaches the components through the address that
      # the launcher printed, as the README says.
      address=$(sed -n 's/^naming service at //p' "$out" | head -n 1)
      listed=$(RTC_NAMESERVER=$address "$build/bin/rtc-ctl" list 2>&1) || fail "$name: rtc-ctl list: $listed"
      grep -q Dravone0 <<<"$listed" || fail "$name: rtc-ctl list does not show Dravone0: $listed"
    fi
    kill -INT "$pid" 2>/dev/null
  fi
  status=0
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -le $((deadline + 30)) ]; do sleep 0.5; done
  kill -0 "$pid" 2>/dev/null && { fail "$name did not end"; kill -KILL "$pid"; }
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name ($(cat "$tmp/$name.command")) ended with status $status: $(grep -a -v -E '^[0-9]+ : X=' "$out" | tail -n 20)"
  work=$(dirname "$out")/$name/run
  [ "$name" = installed ] && work=$tmp/installed/run
  case $(cat "$tmp/$name.command") in
    *robot-demo*)
      grep -q "Goal heading reached" "$out" || fail "$name: the goal heading was not reached: $(tail -n 20 "$out")"
      [ -s "$work/robot.log" ] && [ -s "$work/route.png" ] || fail "$name: no robot.log and route.png in $work"
      ;;
    *robot-display.conf*)
      grep -q "Goal heading reached" "$out" || fail "$name: the goal heading was not reached: $(tail -n 20 "$out")"
      grep -q "rtc-launch: Display ended" "$out" && fail "$name: the display ended: $(grep 'Display' "$out")"
      ;;
    *rtc-launch*) grep -q "deployment stopped" "$out" || fail "$name: the launcher did not stop in order" ;;
  esac
  [ -s "$work/path" ] && [ -s "$work/path2" ] || fail "$name: no plot data path and path2 in $work"
  echo "$name: done, status $status"
done

[ "$failures" -eq 0 ] || exit 1
echo "every deployment of the README reached its goal as written"
