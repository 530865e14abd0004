#!/bin/sh
# Runs ExitHost in one mode many times: every run must exit with 0, by
# itself, within the time allowed.
#   repeat_exit.sh <ExitHost> <mode> <runs> <seconds per run>
set -u
host=$1
mode=$2
runs=$3
seconds=$4

i=0
while [ "$i" -lt "$runs" ]; do
	timeout -s KILL "$seconds" "$host" "$mode"
	status=$?
	if [ "$status" -ne 0 ]; then
		[ "$status" -eq 137 ] && echo "run $i did not exit within $seconds s"
		echo "run $i of '$mode' exited with status $status"
		exit 1
	fi
	i=$((i + 1))
done
echo "$runs runs of '$mode' exited cleanly"
