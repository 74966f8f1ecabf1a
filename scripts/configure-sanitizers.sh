#!/usr/bin/env bash
# Configures build-asan/: one Clang build with AddressSanitizer and UndefinedBehaviorSanitizer
# whose objects also carry libFuzzer's coverage hooks. scripts/test.sh builds every test in it and
# runs them; scripts/test-fuzz.sh links the fuzz targets from the same objects, so the sanitizer
# tests and the fuzz job compile the project once. -O1 keeps the sanitized tests quick; -g1 gives
# the reports their files and lines; lld links (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
# A build-asan/ configured with another compiler (GCC built it before) is started anew.
if [ -f build-asan/CMakeCache.txt ] &&
  ! grep -Eq '^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?clang\+\+-14$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DQZ_SANITIZE=ON -DQZ_FUZZ=ON -DQZ_BUILD_BENCHMARKS=OFF -DQZ_INSTALL=OFF -DQZ_LLD=ON
