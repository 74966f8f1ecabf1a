#!/usr/bin/env bash
# The fuzz job: builds every fuzz target with Clang as a libFuzzer program over objects that are
# all instrumented (AddressSanitizer, UndefinedBehaviorSanitizer, coverage) in build-fuzz/, then
# runs each from its seed corpus for QZ_FUZZ_SECONDS (60) seconds. Any sanitizer report, crash,
# leak or time-out fails the job; the input that caused it is left in build-fuzz/fuzz/.
# Run by scripts/test.sh; runs alone too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
seconds=${QZ_FUZZ_SECONDS:-60}
jobs=${QZ_JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ_FUZZ=ON -DQZ_BUILD_BENCHMARKS=OFF -DQZ_INSTALL=OFF
cmake --build build-fuzz -j "$jobs" --target qz_fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
while read -r name fuzzer seeds; do
  work=build-fuzz/fuzz/$name
  rm -rf "$work"
  mkdir -p "$work/corpus"
  "$seeds" --write-seeds "$work/corpus"
  echo "== $name: $seconds s from $(ls "$work/corpus" | wc -l) seeds"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" > "$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "== $name FAILED (log: $work/log)"
    status=1
  else
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" || true
  fi
done < build-fuzz/qz_fuzz_targets.txt
exit "$status"
