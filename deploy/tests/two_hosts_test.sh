#!/usr/bin/env bash
# The robot chain of deploy/robot-two-hosts.conf on two hosts: two network
# namespaces joined by a veth pair, each with the address the deployment
# file gives its host. The robot host runs the naming service, the motor
# driver and odometry; the station host runs the rest, a route monitor and
# a probe of the stamped samples that cross from the robot. Needs root;
# skips without it. Each host has a firewall that lets in only the naming
# port and the ports the program lines fix, one per program, as the README
# describes.
#
#   goal: the robot reaches the goal, the samples arrive in order and
#         fresh, and the motors are stopped at the end;
#   cut:  the link between the hosts goes down while the robot drives: the
#         motor driver commands zero and the robot stops where it is; with
#         the link back, both hosts stop in order.
#
# usage: two_hosts_test.sh SOURCE_DIR BUILD_DIR [goal|cut]
set -u
src=$1
build=$2
mode=${3:-goal}
conf=$src/deploy/robot-two-hosts.conf
SKIP=77
# Bounds: the whole test stops itself before CTest's timeout would kill it
# (and its clean-up with it).
TEST_SECONDS=400
ROBOT_UP_SECONDS=60
STATION_SECONDS=240
# The fixed ORB ports: programs of the robot from 2810, of the station
# from 2820, in the order of the deployment file.
ROBOT_PORTS=2810
STATION_PORTS=2820

skip() {
  echo "SKIP: $*"
  exit $SKIP
}
fail() {
  echo "FAIL: $*"
  failed=1
}

[ "$(id -u)" -eq 0 ] || skip "creating network namespaces needs root (this is uid $(id -u))"
command -v ip >/dev/null || skip "no ip command (package iproute2)"
command -v nft >/dev/null || skip "no nft command (package nftables) for the hosts' firewalls"

# Namespaces and veth ends carry this shell's pid; those of an earlier run
# that was killed before it could clean up are removed here.
prefix=rtc2h
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$prefix-"); do
  owner=${ns##*-}
  kill -0 "$owner" 2>/dev/null && continue
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
done
tag=$$
robotNs=$prefix-robot-$tag
stationNs=$prefix-station-$tag
robotIf=${prefix}r$tag
stationIf=${prefix}s$tag
work=$(mktemp -d /tmp/rtc-two-hosts-XXXXXX)
robotPid=
stationPid=
watchdog=
failed=0

stopPid() {  # pid seconds: SIGTERM, then SIGKILL after the grace time
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

cleanup() {
  trap - EXIT INT TERM HUP
  [ -n "$watchdog" ] && kill "$watchdog" 2>/dev/null
  stopPid "$stationPid" 20
  stopPid "$robotPid" 20
  # Whatever still runs inside the namespaces was started by this test.
  for ns in "$stationNs" "$robotNs"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  ip link del "$robotIf" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: stopped by a signal"; exit 1' INT TERM HUP

# The watchdog's sleep holds no output open, so that nothing waits for it
# once the test has ended; a TERM to the watchdog ends its sleep too.
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep $TEST_SECONDS > /dev/null 2>&1 < /dev/null &
  nap=$!
  wait "$nap"
  echo "FAIL: the test ran longer than $TEST_SECONDS s"
  kill -TERM $$
) &
watchdog=$!

robotAddress=$(sed -n 's/^host\.robot\.address: *//p' "$conf")
stationAddress=$(sed -n 's/^host\.station\.address: *//p' "$conf")
namingPort=$(sed -n 's/^naming\.port: *//p' "$conf")
[ -n "$robotAddress" ] && [ -n "$stationAddress" ] || { echo "FAIL: $conf gives no host addresses"; exit 1; }

if ! out=$(ip netns add "$robotNs" 2>&1); then
  skip "cannot create a network namespace: $out"
fi
ip netns add "$stationNs" || exit 1
if ! out=$(ip link add "$robotIf" type veth peer name "$stationIf" 2>&1); then
  skip "cannot create a veth pair: $out"
fi
set -e
ip link set "$robotIf" netns "$robotNs"
ip link set "$stationIf" netns "$stationNs"
ip -n "$robotNs" addr add "$robotAddress/24" dev "$robotIf"
ip -n "$stationNs" addr add "$stationAddress/24" dev "$stationIf"
for ns in "$robotNs" "$stationNs"; do ip -n "$ns" link set lo up; done
ip -n "$robotNs" link set "$robotIf" up
ip -n "$stationNs" link set "$stationIf" up
set +e

# The working folder of both hosts (one file system): the deployment with
# the monitor and the probe added on the station, and what the programs
# read.
cp "$src/deploy/route_map" "$src/deploy/Dravone.conf" "$work/"
cp -r "$src/deploy/distributed" "$work/"
sed 's/^activate: /activate: StampProbe0, RouteMonitor0, /' "$conf" > "$work/two-hosts.conf"
cat >> "$work/two-hosts.conf" <<EOF
components: Dravone0, Odometry0, Tiberne0, Quessa0, Navigation0, Wendral0, Hollvin0, Gandry0, RouteMonitor0, StampProbe0
connect.m1: Quessa0.min_path > RouteMonitor0.route
connect.m2: Navigation0.status > RouteMonitor0.state
connect.m3: Tiberne0.dp_out0 > RouteMonitor0.pose
connect.p1: Dravone0.OutWheelAngle > StampProbe0.wheels
connect.p2: Odometry0.OdometryPosition > StampProbe0.pose
until: monitor
program.monitor: robot-demo -o demo.attach:no -o manager.components.precreate: -o component.RouteMonitor0.conf.default.time_limit:150
program.monitor.host: station
program.probe: rtc-manager -o manager.modules.load_path:$build/test-modules -o manager.modules.preload:StampProbe -o manager.components.precreate:StampProbe -o exec_cxt.periodic.rate:100
program.probe.host: station
EOF
# Each program line fixes its ORB's port on its host's address; the
# launcher keeps an endpoint that a line gives.
awk -v dir="$work" -v robot="$robotAddress" -v station="$stationAddress" -v rp=$ROBOT_PORTS -v sp=$STATION_PORTS '
  { lines[NR] = $0 }
  /^program\.[^.]*\.host:/ { label = $1; sub(/^program\./, "", label); sub(/\.host:$/, "", label); host[label] = $2 }
  END {
    for (i = 1; i <= NR; i++) {
      line = lines[i]
      if (line ~ /^program\.[^.]*:/) {
        label = line; sub(/^program\./, "", label); sub(/:.*/, "", label)
        if (host[label] == "robot") line = line " -o corba.endpoint:giop:tcp:" robot ":" rp++
        else if (host[label] == "station") line = line " -o corba.endpoint:giop:tcp:" station ":" sp++
      }
      print line
    }
    print rp > (dir "/robot-ports.end"); print sp > (dir "/station-ports.end")
  }' "$work/two-hosts.conf" > "$work/two-hosts.fixed" && mv "$work/two-hosts.fixed" "$work/two-hosts.conf"
cd "$work" || exit 1

# The firewalls: in only the naming port and the fixed ports, and what
# answers connections made from inside.
firewall() {  # namespace ports
  ip netns exec "$1" nft -f - <<EOF
table inet rtc {
  chain input {
    type filter hook input priority 0; policy drop;
    iif lo accept
    ct state established,related accept
    tcp dport { $2 } accept
  }
}
EOF
}
portList() {  # first end
  local p list=
  for ((p = $1; p < $2; p++)); do list="$list${list:+, }$p"; done
  echo "$list"
}
firewall "$robotNs" "$namingPort, $(portList $ROBOT_PORTS "$(cat "$work/robot-ports.end")")" || exit 1
firewall "$stationNs" "$(portList $STATION_PORTS "$(cat "$work/station-ports.end")")" || exit 1

ip netns exec "$robotNs" "$build/bin/rtc-launch" two-hosts.conf robot > robot.out 2>&1 &
robotPid=$!
for ((i = 0; i < ROBOT_UP_SECONDS * 10; i++)); do
  grep -q "host robot running" robot.out && break
  kill -0 "$robotPid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "host robot running" robot.out; then
  echo "FAIL: the robot host did not come up"
  cat robot.out
  exit 1
fi

ip netns exec "$stationNs" "$build/bin/rtc-launch" two-hosts.conf station > station.out 2>&1 &
stationPid=$!

# The pose source's newest pose on the robot host, "X Y".
robotPose() {
  tail -c 100000 robot.out | sed -n 's/^[01] : X=\([-0-9.]*\) Y=\([-0-9.]*\) .*/\1 \2/p' | tail -n 1
}
distance() {  # "X Y" "X Y"
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, " "); split(b, q, " "); printf "%.4f", sqrt((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2) }'
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

if [ "$mode" = cut ]; then
  for ((i = 0; i < 900; i++)); do
    grep -q "Waypoint 1 reached" station.out && break
    kill -0 "$stationPid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "Waypoint 1 reached" station.out || fail "the robot did not reach its first waypoint"
  sleep 1.5
  before=$(robotPose)
  sleep 1
  atCut=$(robotPose)
  cutOffset=$(stat -c %s robot.out)
  ip -n "$robotNs" link set "$robotIf" down
  sleep 2
  stopped=$(robotPose)
  sleep 2
  later=$(robotPose)
  ip -n "$robotNs" link set "$robotIf" up
  echo "robot at ($before), then ($atCut) as the link went down, ($stopped) 2 s later, ($later) 4 s later"
  below 0.1 "$(distance "$before" "$atCut")" || fail "the robot was not driving when the link went down"
  below "$(distance "$atCut" "$stopped")" 0.5 || fail "the robot drove on after the link went down"
  below "$(distance "$stopped" "$later")" 0.002 || fail "the robot did not stop"
  tail -c +"$cutOffset" robot.out | grep -a -q "Velocity target older than" ||
    fail "the motor driver did not notice that the velocities stopped"
  lastCommand=$(tail -c 100000 robot.out | grep -a -o 'L-veloc:[-0-9.]* R-veloc:[-0-9.]*' | tail -n 1)
  [ "$lastCommand" = "L-veloc:0.000000 R-veloc:0.000000" ] || fail "the wheels are commanded $lastCommand"
  stopPid "$stationPid" 30
else
  for ((i = 0; i < STATION_SECONDS * 10; i++)); do
    kill -0 "$stationPid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$stationPid" 2>/dev/null; then
    fail "the station did not end within $STATION_SECONDS s"
    stopPid "$stationPid" 20
  fi
fi
wait "$stationPid"
stationStatus=$?
stationPid=
stopPid "$robotPid" 20
wait "$robotPid"
robotStatus=$?
robotPid=

# What the launchers and the monitor said (without the pose source's line
# per cycle); everything when the test fails.
show() {
  local host
  for host in robot station; do
    echo "==== $host host"
    grep -v '^[01] : X=' "$host.out" | grep -v '^delete ' | tail -n "$1"
  done
  echo "===="
}

[ "$stationStatus" -eq 0 ] || fail "the station's launcher ended with status $stationStatus"
[ "$robotStatus" -eq 0 ] || fail "the robot's launcher ended with status $robotStatus"
grep -q "naming service at $robotAddress:$namingPort" robot.out || fail "no naming service at $robotAddress:$namingPort"
grep -q "naming service at $robotAddress:$namingPort" station.out || fail "the station did not use the robot's naming service"
if [ "$mode" = goal ]; then
  grep -q "Goal heading reached" station.out || fail "the monitor did not see the goal heading reached"

  # The final pose against the goal of the deployment's goal input.
  goalX=$(sed -n 's/^component\.Gandry0\.conf\.default\.01_x: *//p' "$src/deploy/distributed/Gandry.conf")
  goalY=$(sed -n 's/^component\.Gandry0\.conf\.default\.02_y: *//p' "$src/deploy/distributed/Gandry.conf")
  goalTh=$(sed -n 's/^component\.Gandry0\.conf\.default\.03_th: *//p' "$src/deploy/distributed/Gandry.conf")
  final=$(sed -n 's/^Final pose (\([-0-9.]*\), \([-0-9.]*\), \([-0-9.]*\)).*/\1 \2 \3/p' station.out | head -n 1)
  if [ -z "$final" ]; then
    fail "no final pose"
  else
    awk -v f="$final" -v gx="$goalX" -v gy="$goalY" -v gt="$goalTh" 'BEGIN {
      split(f, p, " ");
      d = sqrt((p[1] - gx) ^ 2 + (p[2] - gy) ^ 2);
      h = p[3] - gt; pi = atan2(0, -1);
      while (h > pi) h -= 2 * pi;
      while (h < -pi) h += 2 * pi;
      if (h < 0) h = -h;
      printf "final pose (%s) is %.3f m and %.3f rad from the goal (%s, %s, %s)\n", f, d, h, gx, gy, gt;
      exit !(d < 0.1 && h < 0.05) }' || fail "the final pose is not at the goal"
  fi

  # Samples that crossed from the robot: in order, fresh, and many.
  for port in wheels pose; do
    line=$(grep "^probe $port:" station.out | tail -n 1)
    if [ -z "$line" ]; then
      fail "the probe reported nothing for $port"
      continue
    fi
    echo "$line" | awk '{
      samples = $3; notLater = $5; median = $14; max = $17;
      bad = 0;
      if (samples < 1000) { print "too few samples: " samples; bad = 1 }
      if (notLater != 0) { print notLater " samples not later than the one before"; bad = 1 }
      if (median < 0 || median > 0.05) { print "median age " median " s"; bad = 1 }
      if (max > 0.5) { print "oldest sample " max " s old"; bad = 1 }
      exit bad }' || fail "$line"
  done

  # The traffic went over the veth pair, in both directions.
  for side in "$robotNs:$robotIf" "$stationNs:$stationIf"; do
    packets=$(ip netns exec "${side%%:*}" cat "/sys/class/net/${side##*:}/statistics/rx_packets" 2>/dev/null || echo 0)
    [ "${packets:-0}" -gt 1000 ] || fail "only ${packets:-0} packets reached ${side%%:*}"
  done
fi

grep -q " The motor is stopped" robot.out || fail "the motor driver did not stop the motors"
grep -q "deployment stopped" robot.out || fail "the robot's launcher did not stop in order"
grep -q "deployment stopped" station.out || fail "the station's launcher did not stop in order"

if [ "$failed" -ne 0 ]; then
  show 400
  exit 1
fi
grep -h -E '^(naming service at|host robot running|deployment running|Final pose|Off by|probe )' robot.out station.out
echo "PASS"
