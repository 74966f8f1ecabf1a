#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build
# (build/) and one with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, Clang,
# scripts/configure-sanitizers.sh). Then the ThreadSanitizer job (scripts/test-tsan.sh,
# build-tsan/) and the fuzz job (scripts/test-fuzz.sh, on the objects of build-asan/). Builds and
# test runs take QZ_JOBS parallel jobs when that variable is set, else one per processor; the two
# jobs it starts read the same variable. Each stage prints its wall time as it ends
# ("== stage NAME: S s"), and the list of them all comes again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
QZ_STAGE_LOG=$(mktemp)
export QZ_STAGE_LOG
. scripts/stages.sh
# The stages' list at the end, also after a failure.
qz_test_exit() {
  local status=$?
  qz_stage_exit "$status" || true
  echo "== stages of scripts/test.sh:"
  cat "$QZ_STAGE_LOG"
  echo "== all: $SECONDS s"
  rm -f "$QZ_STAGE_LOG"
  return "$status"
}
trap qz_test_exit EXIT

stage deps
scripts/deps.sh
jobs=${QZ_JOBS:-$(nproc)}

stage "plain build"
# Tests and benchmarks on, also in a build folder that scripts/run.sh configured without them.
# Every build of the job links with lld (scripts/deps.sh installs it), a few times quicker than
# the GNU linker.
# Line tables only (-g1): backtraces keep their files and lines, and the build is quicker.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_TESTS=ON -DQZ_BUILD_BENCHMARKS=ON \
  -DQZ_LLD=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"
stage "plain tests"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "sanitizer build"
scripts/configure-sanitizers.sh
cmake --build build-asan -j "$jobs"
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage_end

# Each prints its own stages (build, run).
scripts/test-tsan.sh
scripts/test-fuzz.sh
