#!/bin/sh
# Builds tests/parent, a project that takes CorvNotif as source with
# FetchContent, has a DebugStream target of its own and exports a library
# linked PUBLIC to CorvNotif::CorvNotif; installs it into a fresh prefix,
# runs the installed host there (no LD_LIBRARY_PATH), then builds and runs a
# project against the parent's installed package.
#   parent_project_test.sh <source dir> <work dir> <generator> <make program> <C++ compiler>
set -eu
source=$(cd "$1" && pwd)
work=$2
generator=$3
make_program=$4
compiler=$5

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
unset LD_LIBRARY_PATH || true

echo "== the parent: configure, build, install"
cmake -S "$source/tests/parent" -B "$work/parent" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_CXX_COMPILER="$compiler" -DCORVNOTIF_SOURCE="$source" \
	-DCMAKE_INSTALL_PREFIX="$prefix" > "$work/parent.log" 2>&1 || { cat "$work/parent.log"; exit 1; }
cmake --build "$work/parent" > "$work/parent-build.log" 2>&1 || { cat "$work/parent-build.log"; exit 1; }
cmake --install "$work/parent" > "$work/parent-install.log" 2>&1 || { cat "$work/parent-install.log"; exit 1; }

echo "== its installed host"
"$prefix/bin/parent_host"

echo "== a project built against the parent's installed package"
cmake -S "$source/tests/parent/downstream" -B "$work/downstream" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix" > "$work/downstream.log" 2>&1 || { cat "$work/downstream.log"; exit 1; }
cmake --build "$work/downstream" > "$work/downstream-build.log" 2>&1 || { cat "$work/downstream-build.log"; exit 1; }
"$work/downstream/parent_user"
echo "the parent installs CorvNotif, exports its own library, and both hosts run"
