#!/usr/bin/env bash
# The ThreadSanitizer job: builds the multi-thread engine test (engines on several threads at
# once, create and release loops beside them) with ThreadSanitizer in build-tsan/ and runs it;
# any report fails. Clang at -O1 with line tables, as the sanitizer build (Clang compiles the
# project in about half of GCC's time at -O2). Run by scripts/test.sh; runs alone too. Prints the
# wall time of its build and of its run as each ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
scripts/deps.sh
jobs=${QZ_JOBS:-$(nproc)}

stage "TSan build"
# A build-tsan/ configured with another compiler (GCC built it before) is started anew.
if [ -f build-tsan/CMakeCache.txt ] &&
  ! grep -Eq '^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?clang\+\+-14$' build-tsan/CMakeCache.txt; then
  rm -rf build-tsan
fi
cmake -S . -B build-tsan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DQZ_TSAN=ON -DQZ_BUILD_BENCHMARKS=OFF -DQZ_INSTALL=OFF -DQZ_LLD=ON
cmake --build build-tsan -j "$jobs" --target test_engine_threads
stage "TSan tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^ConcurrentEngines\.'
stage_end
