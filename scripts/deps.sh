#!/usr/bin/env bash
# Installs the Debian packages a job needs: apt-get update, then only what is missing, so that a
# warm machine skips the package manager.
#   scripts/deps.sh run    what the library, the host program and its sample need (scripts/run.sh),
#                          and pkg-config for programs built against the installed library
#   scripts/deps.sh [all]  that and what the tests, benchmarks and the fuzz job need
set -euo pipefail
run_packages=(
  cmake g++ make binutils pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev libopencv-dnn-dev
  libopencv-imgcodecs-dev libopencv-videoio-dev
  libboost-dev rapidjson-dev libonnx-dev libprotobuf-dev
  libfreetype-dev fonts-dejavu-core
)
test_packages=(
  python3-onnx
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev libc6-dbg lld
)
case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all | test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run|all]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
