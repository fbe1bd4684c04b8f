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
cp deploy/route_map deploy/Dravone.conf deploy/509map.jpg "$work"/
options=(-f "$root/deploy/robot.conf" -o "manager.modules.load_path:$root/build/modules")
if [ -n "${DISPLAY:-}" ]; then
  # With a display, the position display draws the trail in its window.
  options+=(-o "manager.modules.preload:Quessa, Navigation, Wendral, Hollvin, Dravone, Odometry, Tiberne, Brastel, Gandry"
            -o "manager.components.precreate:Dravone, Odometry, Tiberne, Brastel, Quessa, Navigation, Wendral, Hollvin, Gandry"
            -o "manager.connections.display:Tiberne0.dp_out0 > Brastel0.position")
fi
echo "Running the robot chain (goal: the south-east room of deploy/route_map) ..."
cd "$work"
exec "$root/build/bin/robot-demo" "${options[@]}"
