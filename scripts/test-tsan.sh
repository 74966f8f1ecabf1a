#!/usr/bin/env bash
# The ThreadSanitizer job: builds the multi-thread engine test (engines on several threads at
# once, create and release loops beside them) with ThreadSanitizer in build-tsan/ and runs it;
# any report fails. Run by scripts/test.sh; runs alone too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${QZ_JOBS:-$(nproc)}

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_TSAN=ON \
  -DQZ_BUILD_BENCHMARKS=OFF -DQZ_INSTALL=OFF
cmake --build build-tsan -j "$jobs" --target test_engine_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^ConcurrentEngines\.'
