#!/bin/sh
# Compares the ABI of the built libraries with the committed baselines and
# fails on any change that would break a host built against them: a removed
# or changed symbol, a changed virtual slot, a changed layout. Symbols added
# since a baseline are allowed.
#   abi_check.sh <build dir> <source dir> [--update]
# The baselines are those of <source dir>/tests/abi, or of the folder that
# CORVNOTIF_ABI_BASELINES names (the tests' copies).
# --update writes the baselines anew from the build, once abidiff has shown
# what each refresh records, and only over a baseline that the build still
# matches: libCorvNotif's, the record of release 9.11, only when abidiff finds
# no difference at all; the others when it finds additions at most.
# Exits 77 when the libraries cannot be compared at all (see below), which
# CTest reports as a skip where the check is optional.
set -u
# abidw knows a header given by --header-file only by its absolute path.
build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
baseline=${CORVNOTIF_ABI_BASELINES:-$source/tests/abi}
here=$(cd "$(dirname "$0")" && pwd)
status=0
cannot_compare=77

# A dump holds what a host sees: the types of the public headers that the
# exported symbols reach, none of the library's own. Where the libraries were
# built is no part of their ABI: the dump names each translation unit by its
# path inside the source tree and records no build folder, its type ids are
# made from the types rather than numbered in the order abidw met them, and
# abi_order.awk sorts the declarations that abidw writes in an order of the
# source folder's making. A baseline written from any folder reads the same,
# and a refresh of an unchanged tree changes no byte (on a machine with the
# same GCC and system headers: others describe those types in their words).
source_prefix=$(echo "$source" | sed 's/[][\\/.*^$|&]/\\&/g')

dump() {
	# $1 library file, $2 output file, then the abidw options that name its public headers
	library=$1 out=$2
	shift 2
	abidw "$@" --exported-interfaces-only --drop-private-types --type-id-style hash \
		--no-show-locs --no-corpus-path --no-comp-dir-path --no-elf-needed \
		--out-file "$out.raw" "$library" || return 1
	sed "s|\( path='\)$source_prefix/|\1|" "$out.raw" | LC_ALL=C awk -f "$here/abi_order.awk" > "$out" || return 1
	rm -f "$out.raw"
}

comparable() {
	# $1 library file. The baselines are read from GCC's debug information:
	# without any, abidw sees the symbols alone, no type, layout or virtual
	# slot, so that every comparison would pass and a refreshed baseline would
	# be hollow. Clang describes the same types differently (its destructors,
	# its names of templates, library types left undefined), so that a clang
	# build differs from a GCC baseline everywhere though its ABI is the same.
	[ -f "$1" ] || { echo "$1 not found: build the libraries first"; exit 1; }
	sections=$(readelf --section-headers --wide "$1") || exit 1
	if ! echo "$sections" | grep -q -E ' \.z?debug_info '; then
		echo "$1 has no debug information, so its ABI cannot be compared:" \
			"build with -DCMAKE_BUILD_TYPE=RelWithDebInfo (or Debug)"
		exit $cannot_compare
	fi
	if readelf --string-dump=.comment "$1" 2>/dev/null | grep -q 'clang version'; then
		echo "$1 is built by clang, and the baselines are GCC's, so its ABI cannot be compared:" \
			"build with GCC"
		exit $cannot_compare
	fi
}

has_types() {
	# $1 dump
	grep -q -E '<(type|class)-decl ' "$1"
}

own_classes() {
	# $1 folder of a library's private headers: the classes they define
	sed -n -E '/;/!s/^(class|struct) ([A-Za-z_][A-Za-z0-9_]*).*/\2/p' "$1"/*.h
}

check() {
	# $1 name, $2 library file, $3 folder of its private headers, then the
	# abidw options that name its public headers
	name=$1 library=$2 private=$3
	shift 3
	fresh=$build/$name.abi
	dump "$library" "$fresh" "$@" || { echo "abidw failed on $library"; status=1; return; }
	if ! has_types "$fresh"; then
		echo "the dump of $name holds no type information: nothing compared, no baseline written"
		status=1
		return
	fi
	for class in $(own_classes "$private"); do
		if grep -q "<class-decl name='$class'" "$fresh"; then
			echo "the dump of $name holds $class, a class of its own, which no host sees: no baseline written"
			status=1
		fi
	done
	if [ "${update:-}" = yes ]; then
		review "$name" "$fresh"
		return
	fi
	if grep -q " path='/" "$baseline/$name.abi"; then
		echo "the baseline of $name records absolute paths: write it with this script"
		status=1
	fi
	if ! has_types "$baseline/$name.abi"; then
		echo "the baseline of $name holds no type information: write it again from a build with debug information"
		status=1
	fi
	abidiff --no-added-syms "$baseline/$name.abi" "$fresh"
	result=$?
	if [ $result -ne 0 ]; then
		echo "ABI of $name differs from its baseline (abidiff status $result)"
		status=1
	else
		echo "ABI of $name matches its baseline"
	fi
}

review() {
	# $1 name, $2 fresh dump. Shows what abidiff finds between the baseline
	# and the dump, which is what the refresh would record.
	[ -f "$baseline/$1.abi" ] || { echo "no baseline of $1 yet: this build's is the first"; return; }
	echo "abidiff of the baseline of $1 and this build:"
	abidiff "$baseline/$1.abi" "$2"
	result=$?
	[ $result -eq 0 ] && echo "no difference"
	if [ "$1" = libCorvNotif ]; then
		if [ $result -ne 0 ]; then
			echo "the baseline of libCorvNotif is the record of release 9.11, which a refresh may write" \
				"in another form only: abidiff finds a difference (status $result), so no baseline is written"
			status=1
		fi
	elif ! abidiff --no-added-syms "$baseline/$1.abi" "$2" > /dev/null; then
		echo "the ABI of $1 changed otherwise than by additions, so no baseline is written"
		status=1
	fi
}

[ "${3:-}" = --update ] && update=yes
for library in "$build/src/libCorvNotif.so.9" "$build/debugstream/libDebugStream.so.1" "$build/capi/libCorvNotifC.so.1"; do
	comparable "$library"
done
check libCorvNotif "$build/src/libCorvNotif.so.9" "$source/src/internal" \
	--headers-dir "$source/include" --headers-dir "$build/include"
# The stream's one public header and its export header; never internal/.
check libDebugStream "$build/debugstream/libDebugStream.so.1" "$source/debugstream/internal" \
	--header-file "$source/debugstream/DebugStream.h" --header-file "$build/debugstream/DebugStreamExport.h"
check libCorvNotifC "$build/capi/libCorvNotifC.so.1" "$source/capi/internal" \
	--headers-dir "$source/include" --headers-dir "$build/include"
# Written once every library's dump is sound and every refresh allowed.
if [ "${update:-}" = yes ] && [ $status -eq 0 ]; then
	for name in libCorvNotif libDebugStream libCorvNotifC; do
		if cmp -s "$build/$name.abi" "$baseline/$name.abi"; then
			echo "baseline of $name unchanged"
		else
			cp "$build/$name.abi" "$baseline/$name.abi"
			echo "baseline of $name written"
		fi
	done
fi
exit $status
