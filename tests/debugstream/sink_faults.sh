#!/bin/bash
# Runs SinkFaultHost with one failing line output and checks that it exits
# with 0: no signal, nothing lost.
#   sink_faults.sh <SinkFaultHost> <case> <scratch dir>
set -u
host=$1
case=$2
scratch=$3
mkdir -p "$scratch"

case $case in
	dev-full)
		DEBUGSTREAM=/dev/full "$host" refused-lines
		;;
	missing-folder)
		DEBUGSTREAM=$scratch/no-such-folder/debug.log "$host" work 2>/dev/null
		;;
	parent-is-a-file)
		touch "$scratch/plain-file"
		DEBUGSTREAM=$scratch/plain-file/debug.log "$host" work 2>/dev/null
		;;
	read-only-folder)
		mkdir -p "$scratch/read-only"
		chmod 555 "$scratch/read-only"
		DEBUGSTREAM=$scratch/read-only/debug.log "$host" work 2>/dev/null
		;;
	fifo-without-reader)
		# Opening a FIFO that nobody reads must not wait for a reader.
		rm -f "$scratch/fifo"
		mkfifo "$scratch/fifo"
		DEBUGSTREAM=$scratch/fifo "$host" work 2>/dev/null
		;;
	closed-stderr-pipe)
		# The reader of standard error exits at once; the host waits until it
		# has gone, then writes every line into the broken pipe.
		unset DEBUGSTREAM
		"$host" await-closed-stderr 2>&1 >/dev/null | true
		status=${PIPESTATUS[0]}
		[ "$status" -eq 0 ] || echo "host exited with $status"
		exit "$status"
		;;
	throwing-hook)
		"$host" throwing-hook
		;;
	*)
		echo "unknown case $case"
		exit 2
		;;
esac
