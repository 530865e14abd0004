#!/bin/sh
# Cross-builds CorvNotif for 32-bit Windows and runs its tests under Wine,
# then checks the DLL itself: PE32 i386, versions 9.11.0.0, its exports.
#   test-windows.sh <work dir>
set -eu
work=$1
mkdir -p "$work"
work=$(cd "$work" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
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

cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_PREFIX_PATH="$poco" \
	-DCORVNOTIF_GTEST_SOURCE_DIR=/usr/src/googletest -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
	-DCORVNOTIF_TEST_INSTALL=OFF -DCORVNOTIF_CHECK_ABI=OFF -DCORVNOTIF_BUILD_EXAMPLES=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}"
(cd "$build" && ctest -j "${JOBS:-$(nproc)}" --output-on-failure)
/usr/bin/python3 "$source/tests/check_dll.py" "$build/bin/CorvNotif.dll"
