#!/bin/sh
# Builds the README's host example against a CorvNotif tree and runs it, once
# through the CMake package and once through pkg-config; through the CMake
# package also as a CMake before 3.23 reads it, and an observer host that
# reads the payloads through const AutoPtrs (tests/payloads/ConstPayloadHost.cpp);
# and checks that the package refuses another POCO than its own version. The tree is either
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

# A POCO of another version than the libraries were built against is
# refused, with the version they need: here the same POCO, calling itself
# 1.14.0 or 1.10.1 (its version file answers as POCO's own does, taking any
# newer version), named by Poco_DIR or found by the host before CorvNotif.
poco_dir=$(sed -n 's/^Poco_DIR:PATH=//p' "$work/cmake-host/CMakeCache.txt")
for other in 1.14.0:named 1.10.1:named 1.10.1:first; do
	version=${other%%:*}
	other_poco=$work/poco-$version
	mkdir -p "$other_poco"
	printf 'include("%s/PocoConfig.cmake")\n' "$poco_dir" >"$other_poco/PocoConfig.cmake"
	printf 'set(PACKAGE_VERSION %s)\nif(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n\tset(PACKAGE_VERSION_COMPATIBLE FALSE)\nelse()\n\tset(PACKAGE_VERSION_COMPATIBLE TRUE)\nendif()\n' \
		"$version" >"$other_poco/PocoConfigVersion.cmake"
	first=
	[ "${other#*:}" = first ] && first=-DHOST_FINDS_POCO_FIRST=ON
	log=$work/other-poco-$version-${other#*:}.log
	if cmake -S "$source/tests/consumer" -B "$work/other-poco-${other#*:}-$version" -DCMAKE_PREFIX_PATH="$prefix" \
		-DPoco_DIR="$other_poco" $first -DHOST_SOURCE="$host" >"$log" 2>&1; then
		echo "FAIL: the CMake package took POCO $version (${other#*:})"
		exit 1
	fi
	tr -d '\n' <"$log" | tr -s ' ' | grep -q -F "built against POCO 1.11.x, but this project found POCO $version" \
		|| { echo "FAIL: the refusal of POCO $version (${other#*:}) does not name POCO 1.11 and $version:"; cat "$log"; exit 1; }
	echo "POCO $version (${other#*:}) is refused, with the POCO 1.11.x that the libraries need"
done

# The package as a CMake older than 3.23 reads it, which skips the targets'
# header file sets: their include folder must not depend on them.
cmake -S "$source/tests/consumer" -B "$work/cmake-host-old" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$host" \
	-DHOST_CMAKE_VERSION=3.21.0 >/dev/null
cmake --build "$work/cmake-host-old" >"$work/cmake-host-old.log" 2>&1 \
	|| { echo "FAIL: the host does not build as CMake 3.21 reads the package:"; tail -n 5 "$work/cmake-host-old.log"; exit 1; }
echo "the host builds as CMake 3.21 reads the package"

# Observers read the payload through the const AutoPtr that they receive.
cmake -S "$source/tests/consumer" -B "$work/const-host" -DCMAKE_PREFIX_PATH="$prefix" \
	-DHOST_SOURCE="$source/tests/payloads/ConstPayloadHost.cpp" >/dev/null
cmake --build "$work/const-host" >"$work/const-host.log" 2>&1 \
	|| { echo "FAIL: the payload getters are not const:"; grep -m 3 error "$work/const-host.log"; exit 1; }
printed=$("$work/const-host/consumer")
[ "$printed" = "$(cat "$source/tests/payloads/ConstPayloadHost.expected")" ] \
	|| { echo "FAIL: the observers of ConstPayloadHost read '$printed'"; exit 1; }
echo "observers read every payload through a const AutoPtr"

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
