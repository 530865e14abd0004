#!/bin/sh
# Cross-builds CorvNotif for 32-bit or 64-bit Windows and runs its tests under
# Wine (the windows or windows64 preset, in build-windows/corvnotif or
# build-windows64/corvnotif), after building the POCO it links against into
# <build folder>/poco-install; then checks the DLL itself: its machine,
# versions 9.11.0.0, its exports.
#   test-windows.sh win32|win64
set -eu
arch=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
. "$source/cmake/windows/target.sh"
mkdir -p "$work"

sh "$source/cmake/windows/build-poco.sh" "$work" "$toolchain"
poco=$work/poco-install

# The programs find their DLLs beside them: POCO's, and the MinGW runtime,
# which stays dynamic so that exceptions cross the DLL boundaries.
build=$work/corvnotif
mkdir -p "$build/bin"
cp "$poco/bin/"*.dll "$build/bin/"
for dll in libstdc++-6.dll "$libgcc" libwinpthread-1.dll; do
	cp "$($triplet-g++-posix -print-file-name="$dll")" "$build/bin/"
done

. "$source/cmake/windows/wine-env.sh"

(cd "$source" && cmake --workflow --preset "$preset")
/usr/bin/python3 "$source/tests/packaging/check_dll.py" "$build/bin/CorvNotif.dll" "$arch"
