#!/bin/sh
# Compares the ABI of the built libraries with the committed baseline of
# 9.11 and fails on any change that would break a host built against it:
# a removed or changed symbol, a changed virtual slot, a changed layout.
# Symbols added since the baseline are allowed.
#   abi_check.sh <build dir> <source dir> [--update]
# Exits 77 when the libraries cannot be compared at all (see below), which
# CTest reports as a skip where the check is optional.
set -u
build=$1
source=$2
baseline=$source/tests/abi
status=0
cannot_compare=77

# Where the libraries were built is no part of their ABI: the dump names
# each translation unit by its path inside the source tree, and records no
# build folder, so a baseline written on any machine reads the same.
source_prefix=$(cd "$source" && pwd | sed 's/[][\\/.*^$|&]/\\&/g')

dump() {
	# $1 library file, $2 and $3 header folders, $4 output file, then abidw's further options
	library=$1 headers=$2 generated=$3 out=$4
	shift 4
	abidw --headers-dir "$headers" --headers-dir "$generated" --drop-private-types --no-show-locs --no-corpus-path \
		--no-comp-dir-path "$@" --out-file "$out.raw" "$library" || return 1
	sed "s|\( path='\)$source_prefix/|\1|" "$out.raw" > "$out"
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

check() {
	# $1 name, $2 library file, $3 and $4 header folders, then abidw's further options
	fresh=$build/$1.abi
	library=$2 headers=$3 generated=$4
	name=$1
	shift 4
	dump "$library" "$headers" "$generated" "$fresh" "$@" || { echo "abidw failed on $library"; status=1; return; }
	set -- "$name"
	if ! has_types "$fresh"; then
		echo "the dump of $1 holds no type information: nothing compared, no baseline written"
		status=1
		return
	fi
	# Written below, once every library's dump is sound.
	[ "${update:-}" = yes ] && return
	if grep -q " path='/" "$baseline/$1.abi"; then
		echo "the baseline of $1 records absolute paths: write it with this script"
		status=1
	fi
	if ! has_types "$baseline/$1.abi"; then
		echo "the baseline of $1 holds no type information: write it again from a build with debug information"
		status=1
	fi
	abidiff --no-added-syms "$baseline/$1.abi" "$fresh"
	result=$?
	if [ $result -ne 0 ]; then
		echo "ABI of $1 differs from the 9.11 baseline (abidiff status $result)"
		status=1
	else
		echo "ABI of $1 matches the 9.11 baseline"
	fi
}

[ "${3:-}" = --update ] && update=yes
for library in "$build/src/libCorvNotif.so.9" "$build/debugstream/libDebugStream.so.1" "$build/src/libCorvNotifC.so.1"; do
	comparable "$library"
done
check libCorvNotif "$build/src/libCorvNotif.so.9" "$source/include" "$build/include"
check libDebugStream "$build/debugstream/libDebugStream.so.1" "$source/debugstream" "$build/debugstream"
# The C library's internal classes are no part of its ABI: only what its
# exported functions reach.
check libCorvNotifC "$build/src/libCorvNotifC.so.1" "$source/include" "$build/include" --exported-interfaces-only
if [ "${update:-}" = yes ] && [ $status -eq 0 ]; then
	for name in libCorvNotif libDebugStream libCorvNotifC; do
		cp "$build/$name.abi" "$baseline/$name.abi"
		echo "baseline of $name written"
	done
fi
exit $status
