#!/bin/sh
# Uses the Windows package the way a Windows developer would: unpacks the zip
# into an empty folder, builds the README's host example with MinGW-w64 and
# nothing on the prefix path but that folder, and runs it under Wine (in a
# fresh Wine prefix) with only the zip's bin/ on the DLL search path: it must
# print the file name it posts, as it does on Linux; and again with the DLLs
# beside it instead. Then checks that the DLLs of bin/ import nothing outside
# bin/ but the system's own, that CorvNotif.dll is still the DLL it was, and
# that README.txt names the compiler.
#   windows_package_test.sh <zip> <source dir> <work dir>
set -eu
zip=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work/unpacked"
work=$(cd "$work" && pwd)
source=$(cd "$source" && pwd)
prefix=$work/unpacked
/usr/bin/python3 -m zipfile -e "$zip" "$prefix"

host=$work/host.cpp
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$host"
expected=$(sed -n 's/.*new C_FileNotification("\([^"]*\)").*/\1/p' "$host")
[ -n "$expected" ] || { echo "no host example posting a C_FileNotification in README.md"; exit 1; }

echo "== build the README's host against the unpacked zip"
cmake -S "$source/tests/consumer" -B "$work/host-build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/windows/mingw-i686.cmake" \
	-DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$host" >/dev/null
cmake --build "$work/host-build" >/dev/null
for package in CorvNotif Poco PocoFoundation; do
	dir=$(sed -n "s/^${package}_DIR:PATH=//p" "$work/host-build/CMakeCache.txt")
	case $dir in
	"$prefix"/lib/cmake/*) echo "$package from $dir" ;;
	*) echo "FAIL: $package found in '$dir', not in the unpacked zip"; exit 1 ;;
	esac
done

echo "== run it under Wine"
. "$source/cmake/windows/wine-env.sh"
exe=$work/host-build/consumer.exe
# Without the zip's DLLs the host must not start: nothing else on the
# machine provides them.
if "$wine" "$exe" >/dev/null 2>&1; then
	echo "FAIL: the host ran without the zip's DLLs"
	exit 1
fi
# run <how> <exe>: runs it and checks what it prints.
run() {
	if ! "$wine" "$2" >"$work/stdout" 2>"$work/stderr"; then
		echo "FAIL: the host did not run with $1; Wine's errors:"
		WINEDEBUG=err+all "$wine" "$2" 2>&1 | grep -v '^fixme' | head -n 20
		exit 1
	fi
	printed=$(tr -d '\r' <"$work/stdout")
	if [ "$printed" != "$expected" ]; then
		echo "FAIL: with $1 the host printed '$printed', not '$expected'"
		cat "$work/stderr"
		exit 1
	fi
	grep -q 'C_NotificationCenter::End' "$work/stderr" || { echo "FAIL: no line of End() on standard error"; exit 1; }
	echo "with $1: printed $printed, and its diagnostic lines on standard error"
}
WINEPATH=$("$wine" winepath -w "$prefix/bin")
export WINEPATH
run "only the zip's bin/ on the DLL search path" "$exe"
unset WINEPATH
mkdir "$work/beside"
cp "$exe" "$prefix"/bin/*.dll "$work/beside/"
run "the DLLs of bin/ beside it" "$work/beside/consumer.exe"

echo "== the DLLs of bin/"
/usr/bin/python3 "$source/cmake/windows/dll_imports.py" "$prefix/bin" "$WINEPREFIX/drive_c/windows/system32"
/usr/bin/python3 "$source/tests/check_dll.py" "$prefix/bin/CorvNotif.dll"
grep -q -F "MinGW-w64 GCC: $(i686-w64-mingw32-g++-posix --version | head -n 1)" "$prefix/README.txt" \
	|| { echo "FAIL: README.txt does not name the compiler"; exit 1; }
sh "$source/tests/windows_c_host_test.sh" "$prefix" i686
echo "the Windows package builds and runs the README's host"
