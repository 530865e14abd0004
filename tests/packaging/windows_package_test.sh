#!/bin/sh
# Uses a Windows package the way a Windows developer would, with nothing but
# the zip and its README.txt:
# - unpacks it into an empty folder, where it must make one folder named
#   after the zip;
# - builds the host example of README.md with README.txt's CMakeLists.txt,
#   once with the zip's folder as the prefix path and once with only
#   CorvNotif_DIR set (both must take CorvNotif and POCO from the zip, and the
#   copy step must put every DLL of bin/ beside the .exe), and once with
#   pkg-config (without a warning, for every header of the zip), and with
#   README.txt's pkg-config command from a copy of the zip in a folder whose
#   path has a space and non-ASCII characters; the copy step must put
#   bin/.debug beside the .exe too; a host that finds a POCO 1.14.0 first
#   must be refused, naming the zip's own; an observer host must read the
#   payloads through const AutoPtrs;
# - runs each under Wine (a fresh prefix of the zip's architecture) from its
#   own folder, with nothing on the DLL search path but its own folder or the
#   zip's bin/: it must print the file name it posts, as it does on Linux;
#   a host without the DLLs must not start; under gdb (through Wine's
#   gdbserver.exe) it must stop in End() shown with its source line;
# - checks the CMake package's warning for a host with a static GCC runtime,
#   that the DLLs of bin/ import nothing outside bin/ but the system's own,
#   the version resources and exports, the split debugging information (gdb
#   finds our functions' lines), a licence for every DLL (with the notices
#   of what libPocoFoundation.dll compiles in), that the debugging
#   information names no folder of this machine and README.txt's gdb
#   command maps it to the sources, that README.txt names the compiler with
#   its full version and the C runtime, that the zip's README.md and guides
#   link only to files of the zip, and SHA256SUMS beside the zip;
# - checks that make package-windows on a fresh copy of the sources installs
#   the compilers first, makes the package again from that copy and checks
#   that a change to the sources reaches the zip;
# - builds and runs the C hosts (tests/packaging/windows_c_host_test.sh).
#   windows_package_test.sh <zip> <source dir> <work dir> win32|win64
set -eu
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
arch=$4
. "$source/cmake/windows/target.sh"
build_root=$work
work=$3

rm -rf "$work"
mkdir -p "$work/unpacked"
work=$(cd "$work" && pwd)
name=$(basename "$zip" .zip)
/usr/bin/python3 -m zipfile -e "$zip" "$work/unpacked"
top=$(ls -A "$work/unpacked")
[ "$top" = "$name" ] || { echo "FAIL: the zip unpacks into '$top', not into one folder $name"; exit 1; }
prefix=$work/unpacked/$name
readme=$prefix/README.txt

host=$work/host.cpp
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' > "$host"
expected=$(sed -n 's/.*new C_FileNotification("\([^"]*\)").*/\1/p' "$host")
[ -n "$expected" ] || { echo "no host example posting a C_FileNotification in README.md"; exit 1; }
# cmake_block <project>: README.txt's CMakeLists.txt (indented by four blanks)
# whose project() line is project(<project>), without its indent.
cmake_block() {
	tr -d '\r' <"$readme" | awk -v project="project($1)" '
		/^    cmake_minimum_required/ { inside = 1; block = ""; ours = 0 }
		inside { block = block substr($0, 5) "\n"; if (substr($0, 5) == project) ours = 1 }
		inside && /^        COMMAND_EXPAND_LISTS\)$/ { inside = 0; if (ours) printf "%s", block }'
}
mkdir "$work/host"
cmake_block "MyHost CXX" >"$work/host/CMakeLists.txt"
grep -q 'TARGET_RUNTIME_DLLS' "$work/host/CMakeLists.txt" || { echo "FAIL: no CMakeLists.txt in README.txt"; exit 1; }
cp "$host" "$work/host/main.cpp"
dlls=$(cd "$prefix/bin" && ls ./*.dll | sort)
# What the copy step puts beside a C++ host: every DLL but the C interface's.
cpp_dlls=$(printf '%s\n' "$dlls" | grep -v -x -F './CorvNotifC.dll')

# configure <build dir> <cmake arguments...>: configures README.txt's host.
configure() {
	folder=$1
	shift
	cmake -S "$work/host" -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@"
}
# build_host <how> <build dir> <cmake arguments...>: builds it, checks that
# CorvNotif and POCO came from the zip and that every DLL of bin/ was copied
# beside the .exe.
build_host() {
	how=$1
	folder=$2
	shift 2
	configure "$folder" "$@" >/dev/null || { echo "FAIL: with $how, the host's configure failed"; exit 1; }
	cmake --build "$folder" >/dev/null || { echo "FAIL: with $how, the host's build failed"; exit 1; }
	# POCO's package is found by CorvNotif's, so the host's link and include
	# paths tell where each came from.
	objects=$folder/CMakeFiles/myhost.dir
	for library in libCorvNotif.dll.a libPocoFoundation.dll.a; do
		grep -q -F "\"$prefix/lib/$library\"" "$objects/linkLibs.rsp" \
			|| { echo "FAIL: with $how, the host does not link the zip's $library:"; cat "$objects/linkLibs.rsp"; exit 1; }
	done
	for dir in $(sed 's/-isystem\|-I//g' "$objects/includes_CXX.rsp" | tr -d '"'); do
		case $dir in
		"$prefix"/include*) ;;
		*) echo "FAIL: with $how, the host includes from $dir, outside the unpacked zip"; exit 1 ;;
		esac
	done
	beside=$(cd "$folder" && ls ./*.dll | sort)
	[ "$beside" = "$cpp_dlls" ] || { echo "FAIL: with $how, the copy step put '$beside' beside the .exe, not '$cpp_dlls'"; exit 1; }
	[ "$(ls "$folder/.debug" 2>/dev/null)" = "$(ls "$prefix/bin/.debug")" ] \
		|| { echo "FAIL: with $how, the copy step did not put bin/.debug beside the .exe"; exit 1; }
	echo "with $how: CorvNotif and POCO from the zip, the DLLs of bin/ and their .debug beside myhost.exe"
}

echo "== build README.txt's host against the unpacked zip"
build_host "the zip on the prefix path" "$work/with-prefix" -DCMAKE_PREFIX_PATH="$prefix"
build_host "only CorvNotif_DIR set" "$work/with-dir" -DCorvNotif_DIR="$prefix/lib/cmake/CorvNotif"
mkdir "$work/with-pkg-config"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs corvnotif >"$work/pc-flags"
# shellcheck disable=SC2046
if ! "$triplet-g++-posix" -std=c++17 -Wall -Wextra "$host" $(cat "$work/pc-flags") \
	-o "$work/with-pkg-config/myhost.exe" 2>"$work/pc-warnings" || [ -s "$work/pc-warnings" ]; then
	echo "FAIL: the pkg-config build failed or warned:"
	cat "$work/pc-warnings"
	exit 1
fi
# Every header of the zip, not only those the example needs: POCO's headers
# warn under -Wall unless they are taken as system headers, as CMake does.
(cd "$prefix/include/CorvNotif" && ls ./*.h) | sed 's|^\./\(.*\)|#include <\1>|' >"$work/every-header.cpp"
# shellcheck disable=SC2046
if ! "$triplet-g++-posix" -std=c++17 -Wall -Wextra -fsyntax-only "$work/every-header.cpp" $(cat "$work/pc-flags") \
	2>"$work/pc-warnings" || [ -s "$work/pc-warnings" ]; then
	echo "FAIL: with pkg-config's flags, the headers failed or warned:"
	cat "$work/pc-warnings"
	exit 1
fi
# README.txt's pkg-config command as it stands, with the zip in a folder whose
# path has a space and non-ASCII characters, as many Windows users' have.
odd="$work/odd ünï 日本"
mkdir -p "$odd/with-pkg-config"
cp -R "$prefix" "$odd/"
command=$(tr -d '\r' <"$readme" | sed -n 's/^    \(.*pkg-config --cflags --libs corvnotif.*-o myhost\.exe.*\)$/\1/p')
[ -n "$command" ] || { echo "FAIL: no pkg-config command in README.txt"; exit 1; }
command=$(echo "$command" | sed "s|g++ |$triplet-g++-posix |; s|main\.cpp|'$host'|")
if ! (cd "$odd/with-pkg-config" && PKG_CONFIG_LIBDIR="$odd/$name/lib/pkgconfig" PKG_CONFIG_PATH='' \
	sh -c "$command") >"$work/odd.log" 2>&1 || [ ! -f "$odd/with-pkg-config/myhost.exe" ]; then
	echo "FAIL: README.txt's pkg-config command failed with the zip in '$odd':"
	cat "$work/odd.log"
	exit 1
fi
echo "README.txt's pkg-config command builds with the zip in a folder named with a space and non-ASCII characters"
# README.txt promises the definitions that POCO's target gives on Windows.
for definition in -DUNICODE -D_UNICODE -DPOCO_OS_FAMILY_WINDOWS; do
	grep -q -F -w -e "$definition" "$work/pc-flags" || { echo "FAIL: pkg-config gives no $definition"; exit 1; }
done
echo "with pkg-config: built without a warning, with POCO's headers and definitions"
# shellcheck disable=SC2046
"$triplet-g++-posix" -std=c++17 -Wall -Wextra -Werror "$source/tests/payloads/ConstPayloadHost.cpp" $(cat "$work/pc-flags") \
	-o "$work/const-payload.exe" 2>"$work/const-payload.log" \
	|| { echo "FAIL: the payload getters are not const:"; grep -m 3 error "$work/const-payload.log"; exit 1; }
configure "$work/with-static-runtime" -DCMAKE_PREFIX_PATH="$prefix" \
	-DCMAKE_EXE_LINKER_FLAGS="-static-libgcc -static-libstdc++" >"$work/static-runtime.log" 2>&1
grep -q 'links the GCC runtime statically' "$work/static-runtime.log" \
	|| { echo "FAIL: no warning for a host with a static GCC runtime"; exit 1; }
echo "with -static-libgcc -static-libstdc++: the CMake package warns"
# A host that finds another POCO before CorvNotif: a copy of the zip's POCO
# that calls itself 1.14.0 must be refused, with the zip's own one named.
other_poco=$work/poco-1.14
mkdir -p "$other_poco/bin" "$other_poco/lib" "$other_poco/include"
cp "$prefix/bin/libPocoFoundation.dll" "$other_poco/bin/"
cp "$prefix/lib/libPocoFoundation.dll.a" "$other_poco/lib/"
cp -R "$prefix/lib/cmake" "$other_poco/lib/"
rm -rf "$other_poco/lib/cmake/CorvNotif"
cp -R "$prefix/include/Poco" "$other_poco/include/"
sed -i 's/set(PACKAGE_VERSION "1\.11\.[0-9]*")/set(PACKAGE_VERSION "1.14.0")/' "$other_poco"/lib/cmake/Poco/*ConfigVersion.cmake
grep -q '"1.14.0"' "$other_poco/lib/cmake/Poco/PocoConfigVersion.cmake" || { echo "FAIL: no POCO version to change"; exit 1; }
mkdir "$work/other-poco-host"
cp "$work/host/main.cpp" "$work/other-poco-host/"
sed 's/^find_package(CorvNotif/find_package(Poco REQUIRED COMPONENTS Foundation)\nfind_package(CorvNotif/' \
	"$work/host/CMakeLists.txt" >"$work/other-poco-host/CMakeLists.txt"
if cmake -S "$work/other-poco-host" -B "$work/other-poco-host/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
	-DCMAKE_PREFIX_PATH="$other_poco;$prefix" >"$work/other-poco.log" 2>&1; then
	echo "FAIL: the CMake package took POCO 1.14.0"
	exit 1
fi
case $(tr -d '\n' <"$work/other-poco.log" | tr -s ' ') in
*"POCO 1.11.x"*"$prefix/lib/cmake/Poco"*) ;;
*) echo "FAIL: the refusal of POCO 1.14.0 does not name POCO 1.11 and the zip's own:"; cat "$work/other-poco.log"; exit 1 ;;
esac
echo "with POCO 1.14.0 found first: refused, naming POCO 1.11.x and $prefix/lib/cmake/Poco"

echo "== run them under Wine"
. "$source/cmake/windows/wine-env.sh"
# Every Windows program runs for at most five minutes: one that hangs, at
# its exit above all, fails the test rather than holding it.
printf '#!/bin/sh\nexec timeout 300 "%s" "$@"\n' "$wine" >"$work/bounded-wine"
chmod +x "$work/bounded-wine"
wine=$work/bounded-wine
# Without the zip's DLLs the host must not start: nothing else on the
# machine provides them.
if (cd "$work/with-pkg-config" && "$wine" myhost.exe >/dev/null 2>&1); then
	echo "FAIL: the host ran without the zip's DLLs"
	exit 1
fi
# run <how> <folder>: runs myhost.exe from its folder, checks what it prints.
run() {
	if ! (cd "$2" && "$wine" myhost.exe >"$work/stdout" 2>"$work/stderr"); then
		echo "FAIL: the host did not run with $1; Wine's errors:"
		(cd "$2" && WINEDEBUG=err+all "$wine" myhost.exe 2>&1 | grep -v '^fixme' | head -n 20)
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
run "the DLLs that CMake copied beside it" "$work/with-prefix"
(cd "$work/with-dir" && rm ./*.dll)
WINEPATH=$("$wine" winepath -w "$prefix/bin")
export WINEPATH
run "only the zip's bin/ on the DLL search path" "$work/with-dir"
unset WINEPATH
cp "$prefix"/bin/*.dll "$work/with-pkg-config/"
run "pkg-config, and the DLLs of bin/ beside it" "$work/with-pkg-config"
printed=$(WINEPATH=$("$wine" winepath -w "$prefix/bin") "$wine" "$work/const-payload.exe" 2>/dev/null | tr -d '\r')
[ "$printed" = "$(cat "$source/tests/payloads/ConstPayloadHost.expected")" ] \
	|| { echo "FAIL: the observers of ConstPayloadHost read '$printed'"; exit 1; }
echo "observers read every payload through a const AutoPtr"

echo "== gdb under Wine"
# The host runs under Wine's gdbserver with the DLLs and .debug/ that
# README.txt's CMakeLists.txt copied beside it; gdb, given nothing but the
# .exe, must stop in End() and show it with its source file and line, read
# from the copied .debug/.
port=$((20000 + $$ % 20000))
(cd "$work/with-prefix" && timeout 120 "$wine" "/usr/share/$arch/gdbserver.exe" "localhost:$port" myhost.exe \
	>"$work/gdbserver.log" 2>&1 &)
for _ in $(seq 50); do grep -q 'Listening on port' "$work/gdbserver.log" && break; sleep 0.2; done
timeout 120 "$triplet-gdb" -batch -nx -ex "target remote localhost:$port" -ex 'break C_NotificationCenter::End' \
	-ex continue -ex 'bt 2' -ex kill "$work/with-prefix/myhost.exe" >"$work/gdb.log" 2>&1 || true
grep -q -E 'C_NotificationCenter::End \(this=.*C_NotificationCenter\.cpp:[0-9]+' "$work/gdb.log" \
	|| { echo "FAIL: gdb did not show End() with its line:"; grep -v '^warning' "$work/gdb.log" | tail -n 15; exit 1; }
grep -E '^#0 ' "$work/gdb.log"
# The debugging information names no folder of the machine that built it,
# and README.txt's one gdb command maps its sources to a checkout (here, the
# sources that this test runs from).
for debug in "$prefix"/bin/.debug/*.debug; do
	if grep -q -a -F "$source/" "$debug"; then
		echo "FAIL: $(basename "$debug") names the build machine's folder $source/"
		exit 1
	fi
done
substitute=$(tr -d '\r' <"$readme" | sed -n 's/^    (gdb) \(set substitute-path .*\) C:\/src\/corvnotif$/\1/p')
[ -n "$substitute" ] || { echo "FAIL: README.txt gives no set substitute-path command"; exit 1; }
"$triplet-gdb" -batch -nx -ex "$substitute $source" -ex 'list C_NotificationCenter::End' "$prefix/bin/CorvNotif.dll" \
	>"$work/gdb-list.log" 2>&1 || true
grep -q -F 'void C_NotificationCenter::End()' "$work/gdb-list.log" \
	|| { echo "FAIL: with README.txt's '$substitute', gdb does not list End()'s source:"; tail -n 5 "$work/gdb-list.log"; exit 1; }
echo "the debugging information names no build folder; '$substitute <checkout>' shows the sources"

# Other interfaces of the zip are checked here, each by a script of its own:
#   sh "$source/tests/packaging/<script>" "$prefix" "$arch"

echo "== the DLLs of bin/"
/usr/bin/python3 "$source/cmake/windows/dll_imports.py" "$prefix/bin" "$WINEPREFIX/drive_c/windows/system32"
/usr/bin/python3 "$source/tests/packaging/check_dll.py" "$prefix/bin/CorvNotif.dll" "$arch"
/usr/bin/python3 "$source/tests/packaging/check_debug_link.py" "$prefix/bin" "$triplet" \
	CorvNotif.dll:C_NotificationCenter::End DebugStream.dll:DebugStream::appendText

echo "== README.txt and the licences"
grep -q -F "$("$triplet-g++-posix" --version | head -n 1)" "$readme" \
	|| { echo "FAIL: README.txt does not name the compiler"; exit 1; }
# Its full version, which Debian's compiler does not print (12-posix).
compiler_package=$(dpkg -S "$(readlink -f "$(command -v "$triplet-g++-posix")")" | cut -d: -f1)
full_version=$(dpkg-query -W -f '${Version}' "$compiler_package" | cut -d- -f1)
grep -q -F "GCC $full_version" "$readme" || { echo "FAIL: README.txt does not give the compiler's full version $full_version"; exit 1; }
# The C runtime that the DLLs import, and what it means for MSYS2's default.
runtime=$(cd "$source/cmake/windows" && /usr/bin/python3 -c \
	'import sys, dll_imports; print(" ".join(sorted(n.lower() for n in dll_imports.imports_of(sys.argv[1]))))' \
	"$prefix/bin/CorvNotif.dll" | tr ' ' '\n' | grep -E '^(msvcrt|ucrtbase)\.dll$')
for word in "C runtime $runtime" UCRT64; do
	tr -d '\r' <"$readme" | tr '\n' ' ' | tr -s ' ' | grep -q -F "$word" || { echo "FAIL: README.txt does not say '$word'"; exit 1; }
done
if tr -d '\r' <"$readme" | grep -q -i 'lower case'; then
	echo "FAIL: README.txt says the keywords are in lower case"
	exit 1
fi
echo "README.txt names the compiler's full version ($full_version) and the C runtime ($runtime)"
# The README and its guides shipped in the zip: every file they link to is
# in the zip (each link read from the folder of its document), the Windows
# guide names each DLL whose debugging information bin/.debug holds, and
# the C interface's guide tells how to load CorvNotifC.dll with ctypes.
doc=$prefix/share/doc/CorvNotif
for guide in WINDOWS.md C_INTERFACE.md; do
	[ -f "$doc/docs/$guide" ] || { echo "FAIL: the zip holds no docs/$guide"; exit 1; }
done
for document in "$doc/README.md" "$doc"/docs/*.md; do
	for link in $(grep -o '\]([^)#:]*)' "$document" | sed 's/^](\(.*\))$/\1/' | sort -u); do
		[ -e "$(dirname "$document")/$link" ] \
			|| { echo "FAIL: the zip's ${document#"$doc/"} links to $link, which the zip does not hold"; exit 1; }
	done
done
debug_bullet=$(sed -n '/^- `bin\/\.debug\/`/,/^- /p' "$doc/docs/WINDOWS.md")
for debug in "$prefix"/bin/.debug/*.debug; do
	dll=$(basename "$debug" .debug)
	echo "$debug_bullet" | grep -q -F "$dll" || { echo "FAIL: docs/WINDOWS.md does not say that bin/.debug holds $dll's"; exit 1; }
done
grep -q -E 'corvnotif_ctypes\.py .*CorvNotifC\.dll' "$doc/docs/C_INTERFACE.md" \
	|| { echo "FAIL: docs/C_INTERFACE.md gives no ctypes command for CorvNotifC.dll"; exit 1; }
echo "the zip's README.md and guides link only to files it holds and name the three debug files"
# The checksums beside the zip.
(cd "$(dirname "$zip")" && grep -q -F "  $name.zip" SHA256SUMS && sha256sum --quiet -c SHA256SUMS) \
	|| { echo "FAIL: no SHA256SUMS beside $name.zip that checks it"; exit 1; }
echo "SHA256SUMS beside the zip checks it"
# README.txt names each licence folder with the DLLs it covers; together they
# must cover every DLL of bin/, and each folder must hold its text.
covered=
for folder in $(tr -d '\r' <"$readme" | sed -n 's|^    share/licenses/\([^/]*\)/ .*|\1|p'); do
	[ -n "$(find "$prefix/share/licenses/$folder" -type f -size +0)" ] \
		|| { echo "FAIL: share/licenses/$folder holds no licence"; exit 1; }
	covered="$covered $(tr -d '\r' <"$readme" | sed -n "s|^    share/licenses/$folder/ *||p" | tr -d ',')"
done
for dll in $dlls; do
	echo " $covered " | grep -q " ${dll#./} " || { echo "FAIL: no licence in share/licenses/ for ${dll#./}"; exit 1; }
done
echo "every DLL of bin/ has its licence in share/licenses/"
# POCO Foundation compiles in third-party code whose licences ask that its
# notice go with the binary: where the DLL holds that code (a symbol or
# string of it), POCO's licence folder names its copyright holder.
while IFS='|' read -r component mark holder; do
	grep -q -a -F "$mark" "$prefix/bin/libPocoFoundation.dll" || continue
	grep -q -r -F "$holder" "$prefix/share/licenses/POCO" \
		|| { echo "FAIL: libPocoFoundation.dll holds $component, but share/licenses/POCO lacks its notice ($holder)"; exit 1; }
done <<'EOF'
PCRE|poco_pcre_|University of Cambridge
double-conversion|poco_double_conversion|the V8 project authors
zlib|Jean-loup Gailly|Jean-loup Gailly
EOF
echo "the notices of what libPocoFoundation.dll compiles in are in share/licenses/POCO/"

echo "== a change to the sources reaches the zip"
# A copy of the sources, built with the POCO already built for them, as
# test-windows.sh builds them; the packager is run on it twice, with a
# changed line of End() in between.
copy=$work/sources
mkdir "$copy"
(cd "$source" && git ls-files --cached --others --exclude-standard -z | xargs -0 tar -cf - | tar -xf - -C "$copy")
# On a fresh machine (no build folder yet), make package-windows installs the
# cross compilers before anything that builds with them.
first=$(make -n -C "$copy" package-windows 2>/dev/null | grep -E 'deps\.sh .*mingw|test-windows\.sh' | head -n 1)
case $first in
*deps.sh*) echo "on a fresh machine, make package-windows installs the compilers first" ;;
*) echo "FAIL: on a fresh machine, make package-windows runs '$first' before installing the compilers"; exit 1 ;;
esac
copy_root=$copy/$(basename "$build_root")
mkdir -p "$copy_root"
ln -s "$build_root/poco-install" "$copy_root/poco-install"
ln -s "$build_root/src" "$copy_root/src"
cmake -S "$copy" -B "$copy_root/corvnotif" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_PREFIX_PATH="$copy_root/poco-install" -DCORVNOTIF_BUILD_TESTS=OFF -DCORVNOTIF_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$copy_root/corvnotif" >/dev/null
# holds <text>: whether the copy's zip has a CorvNotif.dll holding text.
holds() {
	/usr/bin/python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.exit(0 if sys.argv[2].encode() in z.read(sys.argv[3]) else 1)' \
		"$copy_root/$name.zip" "$1" "$name/bin/CorvNotif.dll"
}
/usr/bin/python3 "$copy/cmake/windows/package-windows.py" "$copy_root" "$arch" >/dev/null
holds " END (changed)" && { echo "FAIL: the line is changed before the sources are"; exit 1; }
sed -i 's/<< " END" << endl;/<< " END (changed)" << endl;/' "$copy/src/C_NotificationCenter.cpp"
grep -q 'END (changed)' "$copy/src/C_NotificationCenter.cpp" || { echo "FAIL: End()'s last line not found to change"; exit 1; }
/usr/bin/python3 "$copy/cmake/windows/package-windows.py" "$copy_root" "$arch" >/dev/null
holds " END (changed)" || { echo "FAIL: the changed source did not reach the zip"; exit 1; }
echo "a changed source file reaches CorvNotif.dll in the zip"

sh "$source/tests/packaging/windows_c_host_test.sh" "$prefix" "$arch"
echo "the $arch package builds and runs the README's host"
