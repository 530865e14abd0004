#!/bin/sh
# A refresh writes the same bytes from any folder: the libraries built from a
# copy of the sources in another folder, into another build folder, give the
# baselines that this build gives, byte for byte. abidw orders some
# declarations by the paths of the files that declare them, the sources' and
# the system's (/usr/include) alike, so the copy is put where its path sorts
# on the other side of /usr/include from the sources': under /var/tmp or
# /tmp. The baselines are written into a folder of the test's own, the
# committed ones left alone, and this build's libraries are dumped from a
# copy, so that the ABI check running beside the test keeps its dumps to
# itself.
#   abi_any_folder_test.sh <build dir> <source dir> <work dir> <generator> <make program>
#       <C++ compiler> <C compiler> <build type> <C++ flags>
# Exits 77, as the ABI check does, when the libraries cannot be compared.
set -eu
build=$1
source=$(cd "$2" && pwd)
work=$3
generator=$4
make_program=$5
compiler=$6
c_compiler=$7
build_type=$8
flags=$9
rm -rf "$work"
mkdir -p "$work/abi" "$work/here/src" "$work/here/capi" "$work/here/debugstream" "$work/here/include"
work=$(cd "$work" && pwd)
if LC_ALL=C awk -v path="$source/" 'BEGIN { exit !(path < "/usr/include/") }'; then
	elsewhere=/var/tmp
else
	elsewhere=/tmp
fi
elsewhere=$(mktemp -d "$elsewhere/corvnotif-abi.XXXXXX")
trap 'rm -rf "$elsewhere"' EXIT
copy="$elsewhere/copy of the sources"
mkdir "$copy"
for entry in "$source"/* "$source"/.[!.]*; do
	case ${entry##*/} in
	build* | .git | .cache) ;;
	*) [ -e "$entry" ] && cp -R "$entry" "$copy/" ;;
	esac
done
for file in src/libCorvNotif.so.9 debugstream/libDebugStream.so.1 capi/libCorvNotifC.so.1 \
	include/CorvNotifExport.h debugstream/DebugStreamExport.h; do
	cp "$build/$file" "$work/here/$file"
done

refresh() {
	# $1 build dir, $2 source dir, $3 log
	set +e
	CORVNOTIF_ABI_BASELINES=$work/abi sh "$source/tests/packaging/abi_check.sh" "$1" "$2" --update > "$3" 2>&1
	result=$?
	set -e
	[ $result -eq 77 ] && { cat "$3"; exit 77; }
	[ $result -eq 0 ] || { cat "$3"; echo "FAIL: the refresh from $2 exited $result"; exit 1; }
}

refresh "$work/here" "$source" "$work/here.log"
cp -R "$work/abi" "$work/from-here"
cmake -S "$copy" -B "$work/another build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
	-DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_BUILD_TYPE="$build_type" \
	-DCMAKE_CXX_FLAGS="$flags" -DCORVNOTIF_BUILD_TESTS=OFF -DCORVNOTIF_BUILD_EXAMPLES=OFF \
	> "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/another build" --target corvnotif_corvnotif corvnotif_corvnotifc corvnotif_debugstream \
	> "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
refresh "$work/another build" "$copy" "$work/elsewhere.log"

status=0
for name in libCorvNotif libDebugStream libCorvNotifC; do
	if ! cmp -s "$work/from-here/$name.abi" "$work/abi/$name.abi" || ! grep -q "baseline of $name unchanged" "$work/elsewhere.log"; then
		diff "$work/from-here/$name.abi" "$work/abi/$name.abi" | head -40
		echo "FAIL: the baseline of $name written from another folder differs from this build's"
		status=1
	fi
done
[ $status -eq 0 ] && echo "a refresh from another folder writes the same bytes"
exit $status
