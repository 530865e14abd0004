#!/bin/sh
# Cross-builds CorvNotif for 32-bit Windows and runs its tests under Wine
# (the windows preset, in build-windows/corvnotif), after building the POCO it
# links against into build-windows/poco-install; then checks the DLL itself:
# PE32 i386, versions 9.11.0.0, its exports.
#   test-windows.sh
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$source/build-windows
mkdir -p "$work"
toolchain=$source/cmake/windows/mingw-i686.cmake

sh "$source/cmake/windows/build-poco.sh" "$work" "$toolchain"
poco=$work/poco-install

# The programs find their DLLs beside them: POCO's, and the MinGW runtime,
# which stays dynamic so that exceptions cross the DLL boundaries.
build=$work/corvnotif
mkdir -p "$build/bin"
cp "$poco/bin/"*.dll "$build/bin/"
for dll in libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll; do
	cp "$(i686-w64-mingw32-g++-posix -print-file-name=$dll)" "$build/bin/"
done

. "$source/cmake/windows/wine-env.sh"

(cd "$source" && cmake --workflow --preset windows)
/usr/bin/python3 "$source/tests/check_dll.py" "$build/bin/CorvNotif.dll"
