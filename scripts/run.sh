#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the host program. Without arguments the
# host reads a small generated sample (a tiny grid detector and a folder of four frames) and prints
# one JSON line per frame; with arguments they go to the host as they are (qzlpr_host --help).
set -euo pipefail
caller=$PWD  # relative input paths are the caller's
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_TESTS=ON
cmake --build build -j "$(nproc)" --target qzlpr_host qzlpr_make_sample
if [ "$#" -gt 0 ]; then
  cd "$caller"
  exec "$root/build/tools/qzlpr_host" "$@"
fi
rm -rf build/sample
build/tests/engine/qzlpr_make_sample build/sample
exec build/tools/qzlpr_host --data build/sample/data build/sample/frames
