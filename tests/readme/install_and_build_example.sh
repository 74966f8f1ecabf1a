#!/bin/sh
# Installs the library from a build folder into a fresh prefix, builds examples/read_frame.c
# against the installed package twice, with CMake (find_package(qzlpr), qzlpr::qzlpr) and with
# pkg-config, and runs both on a sample frame: each must print the sample's plate text.
# usage: install_and_build_example.sh CMAKE BUILD_DIR EXAMPLES_DIR C_COMPILER SAMPLE_MAKER
set -eu
cmake=$1 build=$2 examples=$3 cc=$4 sample_maker=$5
work=$PWD/install_example
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"
# The library tries every model in its helper program before it loads it.
test -x "$prefix/libexec/qzlpr/qzlpr_trial" || { echo "the model trial helper is not installed"; exit 1; }
"$sample_maker" "$work/sample" > /dev/null
frame=$work/sample/frames/frame0.pgm

# Runs one build of the example on the frame; fails unless it prints exactly the plate text.
check() {
  out=$("$2" "$work/sample/data" "$frame")
  if [ "$out" != "XY1023" ]; then
    echo "$1: the example printed '$out', not XY1023"
    exit 1
  fi
  echo "$1: XY1023"
}

# CMake package.
"$cmake" -S "$examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" > "$work/configure.log"
"$cmake" --build "$work/cmake-build" > "$work/build.log"
check cmake "$work/cmake-build/read_frame"

# pkg-config, with the library found through the run path its libdir gives.
pc=$(dirname "$(find "$prefix" -name qzlpr.pc)")
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs qzlpr)
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir qzlpr)
# shellcheck disable=SC2086
"$cc" -o "$work/read_frame_pc" "$examples/read_frame.c" $flags -Wl,-rpath,"$libdir"
check pkg-config "$work/read_frame_pc"
