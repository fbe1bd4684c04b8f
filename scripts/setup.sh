#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds the tree into build/.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  omniidl libomniorb4-dev omniorb omniorb-nameserver
  libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-dev
  gnuplot-x11 xvfb x11-apps
  iproute2 nftables
  setserial
  libboost-graph-dev
  clang libclang-rt-dev
  clang-format
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
