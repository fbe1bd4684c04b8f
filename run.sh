#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing
build_tree build
echo "Built: $(ls build/bin | tr '\n' ' ')"
echo "Modules: $(ls build/modules 2>/dev/null | tr '\n' ' ')"
