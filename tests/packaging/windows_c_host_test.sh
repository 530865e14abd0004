#!/bin/sh
# Builds the C host (tests/capi/CHost.c) from an unpacked Windows zip alone, the
# way C hosts of two compilers do, and runs each under Wine with only the
# zip's bin/ on the DLL search path:
# - with MinGW-w64 GCC, as strict C99, against lib/libCorvNotifC.dll.a;
# - for the Visual C++ ABI: clang-cl with /Zl and the Windows headers of
#   Debian's libwine-dev, its own entry point, and lld-link against the zip's
#   lib/CorvNotifC.lib and Wine's ucrtbase and kernel32 import libraries:
#   no MinGW object in the host at all.
# Then the C host of README.md, unchanged, with MinGW-w64 GCC, and through the
# CMake package with clang-cl (cmake/windows/clang-cl.cmake) in README.txt's
# CMakeLists.txt for a C host: configured without a word, linked against
# lib/CorvNotifC.lib, with every DLL it needs copied beside it, run with
# nothing on the DLL search path.
# First checks that CorvNotifC.dll exports exactly the undecorated names of
# lib/CorvNotifC.def.
#   windows_c_host_test.sh <unpacked zip dir> win32|win64
set -eu
zip=$(cd "$1" && pwd)
arch=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
. "$source/cmake/windows/target.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $arch in
win32) target=i686-pc-windows-msvc; wine_libs=/usr/lib/i386-linux-gnu/wine/i386-windows; machine=X86 ;;
win64) target=x86_64-pc-windows-msvc; wine_libs=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows; machine=X64 ;;
esac
wine_headers=/usr/include/wine/wine
llvm=/usr/lib/llvm-14/bin

echo "== CorvNotifC.dll exports the names of CorvNotifC.def"
/usr/bin/python3 - "$zip/bin/CorvNotifC.dll" "$zip/lib/CorvNotifC.def" <<'PY'
import sys
import pefile
dll = pefile.PE(sys.argv[1], fast_load=True)
dll.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
exported = sorted(e.name.decode() for e in dll.DIRECTORY_ENTRY_EXPORT.symbols if e.name)
lines = [line.strip() for line in open(sys.argv[2])]
listed = sorted(line for line in lines[lines.index("EXPORTS") + 1:] if line)
if exported != listed:
    sys.exit(f"FAIL: CorvNotifC.dll exports {exported}, its .def lists {listed}")
print(f"{len(listed)} undecorated names, as listed")
PY

. "$source/cmake/windows/wine-env.sh"
# Every Windows program runs for at most five minutes: one that hangs, at
# its exit above all, fails the test rather than holding it.
printf '#!/bin/sh\nexec timeout 300 "%s" "$@"\n' "$wine" >"$work/bounded-wine"
chmod +x "$work/bounded-wine"
wine=$work/bounded-wine
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
WINEPATH=$("$wine" winepath -w "$zip/bin")
export WINEPATH
run() { # <what> <exe>
	if ! "$wine" "$2" > "$work/out" 2>"$work/err" || ! grep -q 'C host: ok' "$work/out"; then
		echo "FAIL: the $1 C host:"
		tr -d '\r' < "$work/out"
		tail -n 20 "$work/err"
		exit 1
	fi
	echo "the $1 C host: $(tr -d '\r' < "$work/out")"
}

echo "== the MinGW-w64 C host"
"$triplet-gcc-posix" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/mingw-host.exe" "$source/tests/capi/CHost.c" \
	-I "$zip/include/CorvNotif" -L "$zip/lib" -lCorvNotifC
run MinGW-w64 "$work/mingw-host.exe"

echo "== the Visual C++ ABI C host (clang-cl, lld-link)"
# Paths after --: clang-cl reads /work/... as an option otherwise.
"$llvm/clang-cl" --target=$target /nologo /c /O1 /W4 /WX /Zl /GS- -D_UCRT \
	-imsvc "$wine_headers/msvcrt" -imsvc "$wine_headers/windows" -I "$zip/include/CorvNotif" \
	"/Fo$work/" -- "$source/tests/capi/CHost.c" "$source/tests/capi/CHostEntry.c"
# Wine's import libraries, made by GNU tools, carry no safe-exception-handler
# mark, which lld-link asks of every object for 32-bit x86 unless told not to.
safeseh=
[ "$arch" = win32 ] && safeseh=/safeseh:no
"$llvm/lld-link" /nologo $safeseh /machine:$machine /subsystem:console /entry:mainCRTStartup /nodefaultlib \
	"/out:$work/msvc-host.exe" "$work/CHost.obj" "$work/CHostEntry.obj" \
	"$zip/lib/CorvNotifC.lib" "$wine_libs/libucrtbase.a" "$wine_libs/libkernel32.a"
# Built by no MinGW tool: it imports the C library and the system's DLLs only.
imports=$(cd "$source/cmake/windows" && /usr/bin/python3 -c \
	'import sys, dll_imports; print(" ".join(sorted(n.lower() for n in dll_imports.imports_of(sys.argv[1]))))' \
	"$work/msvc-host.exe")
[ "$imports" = "corvnotifc.dll kernel32.dll ucrtbase.dll" ] || { echo "FAIL: the Visual C++ ABI host imports $imports"; exit 1; }
run "Visual C++ ABI" "$work/msvc-host.exe"

# run_readme <what> <exe>: runs README.md's C host, which prints the file
# name it posts.
run_readme() {
	if ! (cd "$(dirname "$2")" && "$wine" "$2" >"$work/out" 2>"$work/err") || [ "$(tr -d '\r' <"$work/out")" != /tmp/report.txt ]; then
		echo "FAIL: README.md's C host built with $1 printed '$(tr -d '\r' <"$work/out")':"
		tail -n 20 "$work/err"
		exit 1
	fi
	echo "README.md's C host built with $1: printed /tmp/report.txt"
}
sed -n '/^```c$/,/^```$/p' "$source/README.md" | sed '1d;$d' >"$work/readme.c"
[ -s "$work/readme.c" ] || { echo "no C host example in README.md"; exit 1; }

echo "== README.md's C host, with MinGW-w64 GCC"
"$triplet-gcc-posix" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/readme-mingw.exe" "$work/readme.c" \
	-I "$zip/include/CorvNotif" -L "$zip/lib" -lCorvNotifC
run_readme "MinGW-w64 GCC" "$work/readme-mingw.exe"

echo "== README.md's C host, with clang-cl through the CMake package"
# README.txt's CMakeLists.txt for a C host, and main.c as README.md has it;
# the headers and libraries of Wine stand in for a Windows SDK, which brings
# no C start-up code: the host's own entry point is added to it.
mkdir "$work/cmake-c-host"
tr -d '\r' <"$zip/README.txt" | awk '
	/^    cmake_minimum_required/ { inside = 1; block = ""; ours = 0 }
	inside { block = block substr($0, 5) "\n"; if (substr($0, 5) == "project(MyCHost C)") ours = 1 }
	inside && /^        COMMAND_EXPAND_LISTS\)$/ { inside = 0; if (ours) printf "%s", block }' >"$work/cmake-c-host/CMakeLists.txt"
grep -q 'CorvNotif::CorvNotifC' "$work/cmake-c-host/CMakeLists.txt" || { echo "FAIL: no C host's CMakeLists.txt in README.txt"; exit 1; }
echo 'target_sources(mychost PRIVATE entry.c)' >>"$work/cmake-c-host/CMakeLists.txt"
cp "$work/readme.c" "$work/cmake-c-host/main.c"
cp "$source/tests/capi/CHostEntry.c" "$work/cmake-c-host/entry.c"
unset WINEPATH
build=$work/cmake-c-host/build
cmake -S "$work/cmake-c-host" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/windows/clang-cl.cmake" \
	-DCLANG_CL_ARCH="$arch" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$zip" >"$work/configure.log" 2>&1 \
	|| { echo "FAIL: the clang-cl C host's configure failed:"; tail -n 20 "$work/configure.log"; exit 1; }
if grep -q -i -E 'warning|error' "$work/configure.log"; then
	echo "FAIL: the clang-cl C host's configure was not quiet:"
	cat "$work/configure.log"
	exit 1
fi
cmake --build "$build" >"$work/build.log" 2>&1 || { echo "FAIL: the clang-cl C host's build failed:"; tail -n 20 "$work/build.log"; exit 1; }
grep -q -F "$zip/lib/CorvNotifC.lib" "$build/CMakeFiles/mychost.dir/link.txt" \
	|| { echo "FAIL: the clang-cl C host does not link lib/CorvNotifC.lib:"; cat "$build/CMakeFiles/mychost.dir/link.txt"; exit 1; }
beside=$(cd "$build" && ls ./*.dll | sort)
[ "$beside" = "$(cd "$zip/bin" && ls ./*.dll | sort)" ] \
	|| { echo "FAIL: the copy step put '$beside' beside the clang-cl C host, not every DLL of bin/"; exit 1; }
run_readme "clang-cl through the CMake package" "$build/mychost.exe"
echo "both C hosts build from the zip alone and run"
