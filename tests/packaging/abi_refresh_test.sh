#!/bin/sh
# A refresh writes the baselines only over ones that the build still
# matches: libCorvNotif's, the record of release 9.11, only when abidiff
# finds no difference at all, another library's when the build adds symbols
# at most; otherwise it writes none of them. The libraries are the build's
# own, the baselines copies of the committed ones, each case's made to differ
# from the build in one place.
#   abi_refresh_test.sh <build dir> <source dir> <work dir>
# Exits 77, as the ABI check does, when the libraries cannot be compared.
set -eu
build=$1
source=$2
work=$3
rm -rf "$work"
mkdir -p "$work/build/src" "$work/build/capi" "$work/build/debugstream" "$work/build/include"
for file in src/libCorvNotif.so.9 debugstream/libDebugStream.so.1 capi/libCorvNotifC.so.1 \
	include/CorvNotifExport.h debugstream/DebugStreamExport.h; do
	cp "$build/$file" "$work/build/$file"
done

status=0
refresh() {
	# $1 case, $2 library whose baseline differs, $3 the sed script that makes it
	# differ, $4 written or refused, $5 what the refresh says
	case=$1 library=$2 edit=$3 outcome=$4 said=$5
	rm -rf "$work/abi" "$work/before"
	cp -R "$source/tests/abi" "$work/abi"
	sed "$edit" "$source/tests/abi/$library.abi" > "$work/abi/$library.abi"
	if cmp -s "$work/abi/$library.abi" "$source/tests/abi/$library.abi"; then
		echo "FAIL: $case: the edit changed nothing in the baseline of $library"
		status=1
		return
	fi
	cp -R "$work/abi" "$work/before"
	set +e
	CORVNOTIF_ABI_BASELINES=$work/abi sh "$source/tests/packaging/abi_check.sh" "$work/build" "$source" --update > "$work/$case.log" 2>&1
	result=$?
	set -e
	[ $result -eq 77 ] && { cat "$work/$case.log"; exit 77; }
	failed=
	grep -q "$said" "$work/$case.log" || failed="it did not say \"$said\""
	if [ $outcome = written ]; then
		[ $result -eq 0 ] || failed="it exited $result"
		cmp -s "$work/abi/$library.abi" "$work/build/$library.abi" || failed="the baseline of $library is not the build's"
	else
		[ $result -eq 1 ] || failed="it exited $result"
		diff -r "$work/before" "$work/abi" > /dev/null || failed="it rewrote a baseline"
	fi
	if [ -n "$failed" ]; then
		cat "$work/$case.log"
		echo "FAIL: $case: $failed"
		status=1
	fi
}

refresh addition libDebugStream "/<elf-symbol name='_ZN11DebugStream9LostLinesEv'/d" \
	written "baseline of libDebugStream written"
refresh release-record libCorvNotif "/<elf-symbol name='_ZN18C_FileNotification11GetFileNameB5cxx11Ev'/d" \
	refused "the baseline of libCorvNotif is the record of release 9.11"
refresh layout libDebugStream "s/<class-decl name='DebugStream' size-in-bits='128'/<class-decl name='DebugStream' size-in-bits='192'/" \
	refused "the ABI of libDebugStream changed otherwise than by additions"
[ $status -eq 0 ] && echo "a refresh records additions, and keeps the release record and every baseline that the build breaks"
exit $status
