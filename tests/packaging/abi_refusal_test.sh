#!/bin/sh
# The ABI check compares nothing against libraries without debug information,
# whose dumps hold symbols only and would pass any change: it exits 77 (a
# skip under CORVNOTIF_CHECK_ABI=AUTO, a failure under ON), and --update
# leaves the baselines as they are. The libraries are the build's own with
# their debug information stripped, and the baselines a copy.
#   abi_refusal_test.sh <build dir> <source dir> <work dir>
set -eu
build=$1
source=$2
work=$3
rm -rf "$work"
mkdir -p "$work/build/src" "$work/build/capi" "$work/build/debugstream" "$work/source"
for library in src/libCorvNotif.so.9 debugstream/libDebugStream.so.1 capi/libCorvNotifC.so.1; do
	objcopy --strip-debug "$build/$library" "$work/build/$library"
done
mkdir -p "$work/source/tests"
cp -R "$source/tests/abi" "$work/source/tests/abi"
before=$(cat "$work/source/tests/abi"/*.abi | cksum)

status=0
for mode in compare --update; do
	set +e
	sh "$source/tests/packaging/abi_check.sh" "$work/build" "$work/source" $([ $mode = --update ] && echo --update) > "$work/$mode.log" 2>&1
	result=$?
	set -e
	if [ $result -ne 77 ] || ! grep -q "has no debug information" "$work/$mode.log"; then
		cat "$work/$mode.log"
		echo "FAIL: $mode on libraries without debug information exited $result, not 77 with its reason"
		status=1
	fi
done
if [ "$(cat "$work/source/tests/abi"/*.abi | cksum)" != "$before" ]; then
	echo "FAIL: --update rewrote the baselines from libraries without debug information"
	status=1
fi
[ $status -eq 0 ] && echo "the ABI check refuses libraries without debug information, and keeps the baselines"
exit $status
