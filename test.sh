#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing
build_tree build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
