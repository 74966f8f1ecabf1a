#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build
# (build/) and one with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, Clang,
# scripts/configure-sanitizers.sh). Then the ThreadSanitizer job (scripts/test-tsan.sh,
# build-tsan/) and the fuzz job (scripts/test-fuzz.sh, on the objects of build-asan/). Builds and
# test runs take QZ_JOBS parallel jobs when that variable is set, else one per processor; the two
# jobs it starts read the same variable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${QZ_JOBS:-$(nproc)}

# Tests and benchmarks on, also in a build folder that scripts/run.sh configured without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_TESTS=ON -DQZ_BUILD_BENCHMARKS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/configure-sanitizers.sh
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

scripts/test-tsan.sh
scripts/test-fuzz.sh
