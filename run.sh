#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the demo: the robot
# chain on one manager, driven through the stand-in motor controller from
# its start pose to the goal of deploy/robot.conf. It ends by itself.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
source scripts/setup.sh
install_missing
build_tree build

work=build/demo
mkdir -p "$work"
cp deploy/route_map deploy/Dravone.conf deploy/509map.jpg deploy/robot.conf deploy/robot-display.conf "$work"/
echo "Running the robot chain (goal: the south-east room of deploy/route_map) ..."
cd "$work"
if [ -n "${DISPLAY:-}" ]; then
  # With a display, the position display draws the trail in its window. It
  # runs as a program of its own, never in the motor driver's process: its
  # window toolkit ends the process it runs in when the X connection breaks.
  exec "$root/build/bin/rtc-launch" robot-display.conf
fi
exec "$root/build/bin/robot-demo" -f robot.conf -o "manager.modules.load_path:$root/build/modules"
