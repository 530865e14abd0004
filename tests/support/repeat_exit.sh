#!/bin/sh
# Runs a test host (ExitHost, ForkHost) in one mode many times, a few runs
# at once: every run must exit with 0, by itself, within the time allowed.
#   repeat_exit.sh <host> <mode> <runs> <milliseconds per run> [<runs at once>]
set -u
host=$1
mode=$2
runs=$3
milliseconds=$4
atOnce=${5:-1}
seconds=$((milliseconds / 1000)).$(printf %03d $((milliseconds % 1000)))

failed=0
started=0
while [ "$started" -lt "$runs" ]; do
	batch=""
	while [ "$started" -lt "$runs" ] && [ "$(echo "$batch" | wc -w)" -lt "$atOnce" ]; do
		timeout -s KILL "$seconds" "$host" "$mode" &
		batch="$batch $!:$started"
		started=$((started + 1))
	done
	for entry in $batch; do
		wait "${entry%%:*}"
		status=$?
		if [ "$status" -ne 0 ]; then
			[ "$status" -eq 137 ] && echo "run ${entry#*:} did not exit within $seconds s"
			echo "run ${entry#*:} of '$mode' exited with status $status"
			failed=1
		fi
	done
	[ "$failed" -eq 0 ] || exit 1
done
echo "$runs runs of '$mode' exited cleanly, $atOnce at a time"
