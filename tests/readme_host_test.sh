#!/bin/sh
# Builds the README's host example against a CorvNotif tree and runs it, once
# through the CMake package and once through pkg-config. The tree is either
# a build installed into a fresh prefix, whose $ORIGIN run paths must find the
# libraries (no LD_LIBRARY_PATH), or the two Debian packages unpacked into a
# fresh root (never installed on the machine), built for /usr and so without
# a run path.
#   readme_host_test.sh install <build dir> <source dir> <work dir>
#   readme_host_test.sh debs <folder with the .deb files> <source dir> <work dir>
set -eu
usage=readme_host_test.sh
. "$(dirname "$0")/host_tree.sh"

host=$work/host.cpp
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$host"
[ -s "$host" ] || { echo "no host example in README.md"; exit 1; }

echo "== through find_package"
cmake -S "$source/tests/consumer" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/consumer"

echo "== through pkg-config"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name corvnotif.pc)")
export PKG_CONFIG_PATH
pkg-config --exact-version=9.11.0.0 corvnotif
# pkg-config writes for the shell to read again: a space in a path comes
# escaped ("\ "), so its output is read through eval, never split as it is.
eval "set -- $(pkg-config --cflags --libs corvnotif)"
eval "libdir=$(pkg-config --variable=libdir corvnotif)"
[ "$kind" = install ] && set -- "$@" "-Wl,-rpath,$libdir"
c++ -std=c++17 "$host" -o "$work/pc-host" "$@"
"$work/pc-host"
echo "the README's host builds and runs against the $kind tree"
