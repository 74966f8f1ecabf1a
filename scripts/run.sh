#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the host program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target qzlpr_host
build/tools/qzlpr_host "$@"
