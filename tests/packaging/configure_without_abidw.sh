#!/bin/sh
# A plain configure on a machine without abigail-tools warns that the ABI
# check is skipped and goes on; asked for (as the presets and CI do), the
# check stops the configure instead. abidw is hidden by ignoring its folders,
# so the compilers and the build tool are named by their full paths (the
# tests build C hosts too).
#   configure_without_abidw.sh <source dir> <work dir> <generator> <make program> <C++ compiler> <C compiler>
set -eu
source=$1
work=$2
generator=$3
make_program=$4
compiler=$5
c_compiler=$6
mkdir -p "$work"

# Every folder that CMake searches and that holds an abidw.
hidden=
for folder in $(echo "$PATH" | tr ':' ' ') /usr/local/bin /usr/bin /bin; do
	[ -x "$folder/abidw" ] && hidden="$hidden${hidden:+;}$folder"
done
[ -n "$hidden" ] || { echo "abidw is not installed here: nothing to hide"; exit 1; }

configure() {
	# $1 build dir, $2 value of CORVNOTIF_CHECK_ABI or empty
	rm -rf "$1"
	cmake -S "$source" -B "$1" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
		-DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_IGNORE_PATH="$hidden" \
		${2:+-DCORVNOTIF_CHECK_ABI=$2} > "$1.log" 2>&1
}

status=0
if ! configure "$work/plain" ""; then
	cat "$work/plain.log"
	echo "FAIL: a plain configure without abidw stopped"
	status=1
elif ! grep -q "the ABI check is skipped" "$work/plain.log"; then
	cat "$work/plain.log"
	echo "FAIL: a plain configure without abidw did not say that the ABI check is skipped"
	status=1
fi
if configure "$work/forced" ON; then
	echo "FAIL: CORVNOTIF_CHECK_ABI=ON without abidw configured"
	status=1
fi
[ $status -eq 0 ] && echo "without abidw: a plain configure warns and goes on, a forced check stops"
exit $status
