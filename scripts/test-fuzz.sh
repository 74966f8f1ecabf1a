#!/usr/bin/env bash
# The fuzz job: builds every fuzz target with Clang as a libFuzzer program over objects that are
# all instrumented (AddressSanitizer, UndefinedBehaviorSanitizer, coverage): those of the sanitizer
# build, build-asan/ (scripts/configure-sanitizers.sh), so that after scripts/test.sh's sanitizer
# tests nothing is compiled again. Then it runs each from its seed corpus for QZ_FUZZ_SECONDS (60)
# seconds, as many side by side as there are jobs. Any sanitizer report, crash, leak or time-out
# fails the job; the input that caused it is left in build-asan/fuzz/.
# Run by scripts/test.sh; runs alone too. Prints the wall time of its build and of its runs as
# each ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
scripts/deps.sh
seconds=${QZ_FUZZ_SECONDS:-60}
jobs=${QZ_JOBS:-$(nproc)}

stage "fuzz build"
scripts/configure-sanitizers.sh
cmake --build build-asan -j "$jobs" --target qz_fuzz_targets
stage fuzzing

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target: seeds, then the run; its outcome goes to $work/result for the report below. The
# target's own options (the rest of its line in the list) come after the job's and override them.
fuzz_one() {
  local name=$1 fuzzer=$2 seeds=$3 work=build-asan/fuzz/$1
  local -a own=()
  read -r -a own <<< "$4"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  "$seeds" --write-seeds "$work/corpus"
  if "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 "${own[@]}" \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" > "$work/log" 2>&1; then
    echo ok > "$work/result"
  else
    echo failed > "$work/result"
  fi
}

# The targets run side by side, as many at a time as there are jobs: each is one process on one
# thread, so the job takes about (targets / jobs) x seconds.
mapfile -t targets < build-asan/qz_fuzz_targets.txt
for line in "${targets[@]}"; do
  read -r name fuzzer seeds own <<< "$line"
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  echo "== $name: $seconds s${own:+ ($own)}"
  fuzz_one "$name" "$fuzzer" "$seeds" "$own" &
done
wait

status=0
for line in "${targets[@]}"; do
  read -r name _ _ <<< "$line"
  work=build-asan/fuzz/$name
  if [ "$(cat "$work/result" 2>/dev/null)" = ok ]; then
    echo "== $name: $(ls "$work/corpus" | wc -l) inputs in the corpus"
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" || true
  else
    tail -n 60 "$work/log"
    echo "== $name FAILED (log: $work/log)"
    status=1
  fi
done
stage_end
exit "$status"
