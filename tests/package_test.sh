#!/bin/sh
# Unpacks the two Debian packages into a fresh root (never installing them on
# the machine) and builds the README's host example against that root and
# runs it, once through the CMake package and once through pkg-config.
#   package_test.sh <folder with the .deb files> <source dir> <work dir>
set -eu
debs=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work/root"
work=$(cd "$work" && pwd)
source=$(cd "$source" && pwd)
for deb in "$debs"/libcorvnotif9_*.deb "$debs"/libcorvnotif-dev_*.deb; do
	dpkg-deb -x "$deb" "$work/root"
done
pc=$(find "$work/root" -name corvnotif.pc)
libdir=$(dirname "$(dirname "$pc")")
# The unpacked root is not a library folder of the system's.
LD_LIBRARY_PATH=$libdir
export LD_LIBRARY_PATH

host=$work/host.cpp
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$host"

echo "== through find_package"
cmake -S "$source/tests/consumer" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$work/root/usr" -DHOST_SOURCE="$host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/consumer"

echo "== through pkg-config"
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++17 "$host" -o "$work/pc-host" $(pkg-config --cflags --libs corvnotif)
"$work/pc-host"
echo "the unpacked packages build and run the README's host"
