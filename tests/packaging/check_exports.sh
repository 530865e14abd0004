#!/bin/sh
# Checks what the ABI baseline (abi_check.sh) leaves open: the library file
# carries the full version, and neither library exports its internal
# classes (the baseline allows symbols added since 9.11, so it would not
# notice them).
#   check_exports.sh <libCorvNotif file> <libDebugStream file>
set -eu
status=0
fail() { echo "FAIL: $*"; status=1; }

file=$(basename "$(readlink -f "$1")")
[ "$file" = libCorvNotif.so.9.11.0.0 ] || fail "library file is $file"

# $1 library file, $2 pattern of the internal names it must not export
exports_none_of() {
	symbols=$(nm -D -C --defined-only "$1")
	if printf '%s\n' "$symbols" | grep -E "$2"; then
		fail "$(basename "$1") exports the internal symbols above"
	fi
}
exports_none_of "$1" 'C_QuitNotification'
exports_none_of "$2" 'DebugSink|DebugLineFormat|DebugOutput|DebugFileOutput'

[ $status -eq 0 ] && echo "file name as expected, no internal class exported"
exit $status
