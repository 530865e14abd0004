#!/bin/sh
# Runs DebuggerChannelHost under Wine with Wine's debugstr channel on, which
# shows every OutputDebugStringA call on Wine's own standard error, and checks
# where the host's line went:
#   debugger-set   DEBUGSTREAM=debugger: to the debugger's output, in the line format
#   no-stderr      DEBUGSTREAM unset, started with no standard error: likewise
#   stderr-kept    DEBUGSTREAM unset, standard error redirected: to standard error only
#   debugger_channel_test.sh <wine> <DebuggerChannelHost.exe> <case>
set -u
wine=$1
host=$2
case=$3

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
unset DEBUGSTREAM
WINEDEBUG=+debugstr
export WINEDEBUG
case $case in
debugger-set) DEBUGSTREAM=debugger timeout 60 "$wine" "$host" write >"$out" 2>"$err" ;;
no-stderr) timeout 60 "$wine" "$host" launch-without-stderr >"$out" 2>"$err" ;;
stderr-kept) timeout 60 "$wine" "$host" write >"$out" 2>"$err" ;;
*) echo "unknown case $case"; exit 2 ;;
esac
status=$?
[ "$status" -eq 0 ] || { echo "the host exited with status $status"; cat "$out" "$err"; exit 1; }

items='DebuggerChannelHost\\tline through the debugger channel\\n'
traced=$(grep -c -E "OutputDebugStringA \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{15}Z [0-9]+ $items\"" "$err")
plain=$(grep -c "DebuggerChannelHost	line through the debugger channel" "$err")
case $case in
stderr-kept) expected_traced=0 expected_plain=1 ;;
*) expected_traced=1 expected_plain=0 ;;
esac
if [ "$traced" -ne "$expected_traced" ] || [ "$plain" -ne "$expected_plain" ]; then
	echo "the line went to the debugger's output $traced times and to standard error $plain times;" \
		"expected $expected_traced and $expected_plain"
	cat "$out" "$err"
	exit 1
fi
if [ "$case" = no-stderr ] && ! grep -q "standard error: none" "$out"; then
	echo "the child had a standard error after all:"
	cat "$out"
	exit 1
fi
echo "$case: the line went where it should"
