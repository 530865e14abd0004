#!/bin/sh
# Compares the ABI of the built libraries with the committed baseline of
# 9.11 and fails on any change that would break a host built against it:
# a removed or changed symbol, a changed virtual slot, a changed layout.
# Symbols added since the baseline are allowed.
#   abi_check.sh <build dir> <source dir> [--update]
set -u
build=$1
source=$2
baseline=$source/tests/abi
status=0

dump() {
	# $1 library file, $2 and $3 header folders, then abidw's further options
	library=$1 headers=$2 generated=$3
	shift 3
	abidw --headers-dir "$headers" --headers-dir "$generated" --drop-private-types --no-show-locs --no-corpus-path "$@" "$library"
}

check() {
	# $1 name, $2 library file, $3 and $4 header folders, then abidw's further options
	name=$1
	shift
	fresh=$build/$name.abi
	dump "$@" > "$fresh" || { echo "abidw failed on $1"; status=1; return; }
	if [ "${update:-}" = yes ]; then
		cp "$fresh" "$baseline/$name.abi"
		echo "baseline of $name written"
		return
	fi
	abidiff --no-added-syms "$baseline/$name.abi" "$fresh"
	result=$?
	if [ $result -ne 0 ]; then
		echo "ABI of $name differs from the 9.11 baseline (abidiff status $result)"
		status=1
	else
		echo "ABI of $name matches the 9.11 baseline"
	fi
}

[ "${3:-}" = --update ] && update=yes
check libCorvNotif "$build/src/libCorvNotif.so.9" "$source/include" "$build/include"
check libDebugStream "$build/debugstream/libDebugStream.so.1" "$source/debugstream" "$build/debugstream"
# The C library's internal classes are no part of its ABI: only what its
# exported functions reach.
check libCorvNotifC "$build/src/libCorvNotifC.so.1" "$source/include" "$build/include" --exported-interfaces-only
exit $status
