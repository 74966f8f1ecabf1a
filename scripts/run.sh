#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the host program. Without arguments the
# host reads a small generated sample (a tiny grid detector and a folder of four frames) and prints
# one JSON line per frame; with arguments they go to the host as they are (qzlpr_host --help).
# Standard output carries the host's JSON lines only: everything the installation, the build and
# the sample maker print goes to standard error.
set -euo pipefail
caller=$PWD  # relative input paths are the caller's
cd "$(dirname "$0")/.."
root=$PWD
{
  scripts/deps.sh run
  # A first build leaves out the tests and benchmarks, whose packages come with scripts/test.sh;
  # a build folder that scripts/test.sh configured keeps them.
  configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_SAMPLE=ON)
  [ -f build/CMakeCache.txt ] || configure+=(-DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCHMARKS=OFF)
  cmake -S . -B build "${configure[@]}"
  cmake --build build -j "${QZ_JOBS:-$(nproc)}" --target qzlpr_host qzlpr_make_sample
} >&2
if [ "$#" -gt 0 ]; then
  cd "$caller"
  exec "$root/build/tools/qzlpr_host" "$@"
fi
rm -rf build/sample
build/tests/sample/qzlpr_make_sample build/sample >&2
exec build/tools/qzlpr_host --data build/sample/data build/sample/frames
