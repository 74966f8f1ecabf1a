#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need: apt-get update, then
# only what is missing, so that a warm machine skips the package manager.
set -euo pipefail
packages=(
  cmake g++ make binutils
  libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev libopencv-dnn-dev
  libopencv-imgcodecs-dev libopencv-videoio-dev
  libboost-dev rapidjson-dev libonnx-dev libprotobuf-dev python3-onnx
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev libc6-dbg
  libfreetype-dev fonts-dejavu-core
)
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
