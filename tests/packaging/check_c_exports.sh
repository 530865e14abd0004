#!/bin/sh
# The C library exports exactly the functions that its header declares, and
# its .def file, which exports them on Windows, names the same ones: a
# function missing from the .def would be missing from the DLL alone.
#   check_c_exports.sh <libCorvNotifC file> <CorvNotifC.def> <corvnotif.h>
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --defined-only "$1" | awk '{ print $NF }' | sort > "$work/exported"
sed -n 's/^[[:space:]]*\(corvnotif_[a-z_]*\)[[:space:]]*$/\1/p' "$2" | sort > "$work/def"
grep -o 'CORVNOTIF_CALL corvnotif_[a-z_]*(' "$3" | sed 's/CORVNOTIF_CALL //; s/($//' | sort > "$work/declared"
status=0
diff -u "$work/declared" "$work/exported" || { echo "FAIL: the library's exports differ from the header (-header +library)"; status=1; }
diff -u "$work/declared" "$work/def" || { echo "FAIL: the .def file differs from the header (-header +.def)"; status=1; }
[ $status -eq 0 ] && echo "$(wc -l < "$work/declared") functions: declared, exported and in the .def"
exit $status
