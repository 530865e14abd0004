#!/bin/sh
# Cases that run in a process of their own still run, and pass, where a
# test run is split into shards or started under a tool such as valgrind.
#
#   own_process_test.sh <test binary> <filter for two or more such cases> valgrind|no-valgrind
set -eu
binary=$1
filter=$2
tool=$3

# Each shard takes some of the cases; the child of each runs its one case,
# whatever shard its parent was.
for index in 0 1; do
	out=$(GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$index "$binary" --gtest_filter="$filter" 2>&1) || {
		printf '%s\n' "$out"
		echo "FAIL: shard $index of 2"
		exit 1
	}
done

if [ "$tool" = valgrind ] && command -v valgrind >/dev/null 2>&1; then
	out=$(valgrind -q --error-exitcode=3 "$binary" --gtest_filter="$filter" 2>&1) || {
		printf '%s\n' "$out"
		echo "FAIL: under valgrind"
		exit 1
	}
fi
echo "own process: ok"
