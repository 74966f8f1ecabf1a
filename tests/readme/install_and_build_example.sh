#!/bin/sh
# Installs the library from a build folder into a fresh prefix, builds examples/read_frame.c
# against the installed package twice, with CMake (find_package(qzlpr), qzlpr::qzlpr) and with
# pkg-config, and runs both on a sample frame: each must print the sample's plate text. The
# installed helper's RUNPATH must name the installed library folder.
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

# The helper finds the libraries the installation bundles: the first entry of its RUNPATH is the
# installed library folder, relative to the helper's own ($ORIGIN), and no entry is empty (the
# loader would search the working folder for it).
helper=$prefix/libexec/qzlpr/qzlpr_trial
runpath=$(readelf -d "$helper" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
first=${runpath%%:*}
case "$first" in
\$ORIGIN/*) found=$(cd "$(dirname "$helper")/${first#\$ORIGIN/}" 2>/dev/null && pwd -P) ;;
*) found= ;;
esac
case ":$runpath:" in
*::*) found= ;;
esac
if [ -z "$found" ] || [ "$found" != "$(cd "$libdir" && pwd -P)" ]; then
  echo "the helper's RUNPATH '$runpath' does not name the installed library folder $libdir"
  exit 1
fi
echo "helper RUNPATH: $runpath"
