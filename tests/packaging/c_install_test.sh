#!/bin/sh
# Builds C hosts against a CorvNotif tree the way C users do, and runs them:
# tests/capi/CHost.c and the README's C host through pkg-config (corvnotifc) with
# gcc -std=c99 -Wall -Wextra -pedantic -Werror, and CHost.c through the CMake package in a C-only
# project (CorvNotif::CorvNotifC); then the Python example of examples/,
# loading the C library from the tree, must print what it promises, and the
# installed Python module, which finds the library beside it, passes
# tests/capi/python_module_test.py. The tree
# is a build installed into a fresh prefix (found through $ORIGIN run paths,
# no LD_LIBRARY_PATH), or the two Debian packages unpacked into a fresh root.
#   c_install_test.sh install <build dir> <source dir> <work dir>
#   c_install_test.sh debs <folder with the .deb files> <source dir> <work dir>
set -eu
usage=c_install_test.sh
. "$(dirname "$0")/host_tree.sh"

echo "== through pkg-config, as strict C99"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name corvnotifc.pc)")
export PKG_CONFIG_PATH
pkg-config --exact-version=9.11.0.0 corvnotifc
# pkg-config writes for the shell to read again: a space in a path comes
# escaped ("\ "), so its output is read through eval, never split as it is.
eval "set -- $(pkg-config --cflags --libs corvnotifc)"
eval "libdir=$(pkg-config --variable=libdir corvnotifc)"
set -- "$@" -pthread
[ "$kind" = install ] && set -- "$@" "-Wl,-rpath,$libdir"
gcc -std=c99 -Wall -Wextra -pedantic -Werror "$source/tests/capi/CHost.c" -o "$work/pc-host" "$@"
DEBUGSTREAM=off "$work/pc-host"

readme=$work/readme.c
sed -n '/^```c$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$readme"
[ -s "$readme" ] || { echo "no C host example in README.md"; exit 1; }
gcc -std=c99 -Wall -Wextra -pedantic -Werror "$readme" -o "$work/readme-host" "$@"
printed=$(DEBUGSTREAM=off timeout 60 "$work/readme-host")
[ "$printed" = /tmp/report.txt ] || { echo "FAIL: the README's C host printed '$printed'"; exit 1; }
echo "the README's C host printed $printed"

echo "== through find_package, in a C-only project"
cmake -S "$source/tests/consumer_c" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" \
	-DHOST_SOURCE="$source/tests/capi/CHost.c" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
DEBUGSTREAM=off "$work/cmake-host/consumer"

echo "== the Python example, with the library of the tree"
library=$(find "$prefix" -name 'libCorvNotifC.so.1' | head -n 1)
DEBUGSTREAM=off python3 "$source/examples/corvnotif_ctypes.py" "$library" > "$work/python.out"
if ! diff -u "$source/examples/corvnotif_ctypes.expected" "$work/python.out"; then
	echo "FAIL: the Python example printed the above (+) instead of what it promises (-)"
	exit 1
fi
echo "== the installed Python module, with threads"
module=$(find "$prefix" -path '*/share/corvnotif/python/corvnotif.py' | head -n 1)
[ -n "$module" ] || { echo "FAIL: no share/corvnotif/python/corvnotif.py in the $kind tree"; exit 1; }
env -u CORVNOTIF_C_LIBRARY DEBUGSTREAM=off timeout 120 python3 -B "$source/tests/capi/python_module_test.py" "$(dirname "$module")"
sed -n '/^```python$/,/^```$/p' "$source/docs/C_INTERFACE.md" | sed '1d;$d' > "$work/readme.py"
[ -s "$work/readme.py" ] || { echo "no Python host example in docs/C_INTERFACE.md"; exit 1; }
printed=$(env -u CORVNOTIF_C_LIBRARY PYTHONPATH="$(dirname "$module")" DEBUGSTREAM=off timeout 60 python3 -B "$work/readme.py")
[ "$printed" = report.txt ] || { echo "FAIL: docs/C_INTERFACE.md's Python host printed '$printed'"; exit 1; }
echo "docs/C_INTERFACE.md's Python host printed $printed"

echo "the C hosts, the Python example and the Python module run against the $kind tree"
