#!/bin/sh
# Builds POCO Foundation 1.11 from Debian's source package as a Windows DLL
# for the toolchain file's target (32 or 64 bit), into <work>/poco-install. The source comes through a private
# apt configuration under <work>, so the machine's own package lists stay as
# they are. A finished build is kept: a second run returns at once.
#   build-poco.sh <work dir> <toolchain file>
set -eu
work=$1
toolchain=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)
toolchain=$(cd "$(dirname "$toolchain")" && pwd)/$(basename "$toolchain")
prefix=$work/poco-install

if [ -f "$prefix/lib/cmake/Poco/PocoFoundationConfig.cmake" ]; then
	echo "POCO Foundation for Windows: cached in $prefix"
	exit 0
fi

apt=$work/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc/preferences.d" "$apt/etc/apt.conf.d"
# The same mirror as the machine's own binary packages, for the sources.
mirror=$(grep -h -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
	| grep -o -E 'https?://[^ ]*' | grep -v security | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
echo "deb-src $mirror bookworm main" > "$apt/etc/sources.list"
set -- -o Dir::Etc::SourceList="$apt/etc/sources.list" -o Dir::Etc::SourceParts="$apt/etc/none" \
	-o Dir::Etc::Preferences="$apt/etc/none" -o Dir::Etc::PreferencesParts="$apt/etc/preferences.d" \
	-o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root

if [ ! -d "$work/src" ]; then
	apt-get "$@" update
	rm -rf "$work/fetch"
	mkdir -p "$work/fetch"
	(cd "$work/fetch" && apt-get "$@" source poco=1.11.0-3+deb12u1 || apt-get "$@" source poco)
	src=$(find "$work/fetch" -maxdepth 1 -mindepth 1 -type d -name 'poco-*' | head -n 1)
	mv "$src" "$work/src"
fi

# Each patch is applied once, so that a file already patched keeps its time
# stamp and nothing is rebuilt for it.
patch_once() { # <file> <sed expression> <text that only the unpatched file holds>
	if grep -q -F "$3" "$1"; then sed -i -e "$2" "$1"; fi
}
# The case-sensitive file system needs the Windows headers' real names.
unwindows=$work/src/Foundation/include/Poco/UnWindows.h
patch_once "$unwindows" 's/<Winsock2.h>/<winsock2.h>/' '<Winsock2.h>'
patch_once "$unwindows" 's/<Iphlpapi.h>/<iphlpapi.h>/' '<Iphlpapi.h>'
# POCO puts its CMake package in <prefix>/cmake on Windows; lib/cmake/Poco,
# as elsewhere, lets it lie beside CorvNotif's in the Windows package.
for file in "$work/src/CMakeLists.txt" "$work/src/cmake/PocoMacros.cmake"; do
	patch_once "$file" 's|set(PocoConfigPackageLocation "cmake")|set(PocoConfigPackageLocation "lib/cmake/Poco")|' \
		'set(PocoConfigPackageLocation "cmake")'
done

off=""
for component in ENCODINGS ENCODINGS_COMPILER XML JSON MONGODB DATA_SQLITE REDIS PDF UTIL NET NETSSL NETSSL_WIN \
	CRYPTO JWT DATA DATA_MYSQL DATA_POSTGRESQL DATA_ODBC SEVENZIP ZIP APACHECONNECTOR CPPPARSER POCODOC \
	PAGECOMPILER PAGECOMPILER_FILE2PAGE ACTIVERECORD ACTIVERECORD_COMPILER TESTS SAMPLES; do
	off="$off -DENABLE_$component=OFF"
done
# shellcheck disable=SC2086
cmake -S "$work/src" -B "$work/poco-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DENABLE_FOUNDATION=ON $off -DPOCO_UNBUNDLED=OFF
cmake --build "$work/poco-build" -j "${JOBS:-$(nproc)}"
rm -rf "$prefix"
cmake --install "$work/poco-build"
echo "POCO Foundation for Windows: built into $prefix"
