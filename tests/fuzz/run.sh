#!/bin/sh
# Runs every fuzzer for a bounded time from its seed corpus; fails on a
# crash, a leak or a broken check. The seeds in the tree are never changed:
# new inputs go to a working corpus in the build tree.
#   run.sh <fuzzer dir> <seed corpus dir> <seconds each>
set -eu
bin=$1
seeds=$2
seconds=$3
status=0

for pair in RecordComparisonFuzzer:record_comparison LineEscapingFuzzer:line_escaping; do
	fuzzer=${pair%%:*}
	corpus=${pair#*:}
	work=$bin/corpus-$corpus
	mkdir -p "$work"
	log=$bin/$fuzzer.log
	echo "== $fuzzer for $seconds s"
	if "$bin/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
		-artifact_prefix="$bin/" \
		"$work" "$seeds/$corpus" >"$log" 2>&1; then
		runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
		echo "   $runs executions, no failure"
	else
		echo "   FAILED, see $log"
		tail -n 40 "$log"
		status=1
	fi
done
exit $status
