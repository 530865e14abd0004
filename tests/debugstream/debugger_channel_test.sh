#!/bin/sh
# Runs DebuggerChannelHost under Wine with Wine's debugstr channel on, which
# shows every OutputDebugStringA call on Wine's own standard error, and checks
# where the host's line went:
#   debugger-set   DEBUGSTREAM=debugger: to the debugger's output, in the line format
#   no-stderr      DEBUGSTREAM unset, started with no standard error: likewise
#   stderr-kept    DEBUGSTREAM unset, standard error redirected: to standard error only
#   keyword-case   DEBUGSTREAM=Debugger, then STDERR, then OFF: keywords in any case, no file made
#   fd-unsupported DEBUGSTREAM=/dev/fd/3: to standard error, after the notice that says why
#   debugger_channel_test.sh <wine> <DebuggerChannelHost.exe> <case>
set -u
wine=$1
host=$2
case=$3

out=$(mktemp)
err=$(mktemp)
folder=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$folder"' EXIT
cd "$folder" || exit 1
unset DEBUGSTREAM
WINEDEBUG=+debugstr
export WINEDEBUG
# Where the line went: to the debugger's output (traced) and to standard error (plain).
line_went() {
	items='DebuggerChannelHost\\tline through the debugger channel\\n'
	traced=$(grep -c -E "OutputDebugStringA \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{15}Z [0-9]+ $items\"" "$err")
	plain=$(grep -c "DebuggerChannelHost	line through the debugger channel" "$err")
	if [ "$traced" -ne "$1" ] || [ "$plain" -ne "$2" ]; then
		echo "DEBUGSTREAM=${DEBUGSTREAM-}: the line went to the debugger's output $traced times and to standard error $plain times;" \
			"expected $1 and $2"
		cat "$out" "$err"
		exit 1
	fi
}

run() {
	timeout 60 "$wine" "$host" "$1" >"$out" 2>"$err"
	status=$?
	[ "$status" -eq 0 ] || { echo "the host exited with status $status"; cat "$out" "$err"; exit 1; }
}

case $case in
debugger-set) export DEBUGSTREAM=debugger; run write; line_went 1 0 ;;
no-stderr) run launch-without-stderr; line_went 1 0 ;;
stderr-kept) run write; line_went 0 1 ;;
keyword-case)
	export DEBUGSTREAM=Debugger; run write; line_went 1 0
	DEBUGSTREAM=STDERR; run write; line_went 0 1
	DEBUGSTREAM=OFF; run write; line_went 0 0
	left=$(ls -A)
	[ -z "$left" ] || { echo "keywords made files: $left"; exit 1; }
	;;
fd-unsupported)
	export DEBUGSTREAM=/dev/fd/3; run write; line_went 0 1
	grep -q "DebugStream	cannot open DEBUGSTREAM file /dev/fd/3: not supported on Windows; writing to standard error" "$err" ||
		{ echo "no notice on standard error:"; cat "$err"; exit 1; }
	;;
*) echo "unknown case $case"; exit 2 ;;
esac
if [ "$case" = no-stderr ] && ! grep -q "standard error: none" "$out"; then
	echo "the child had a standard error after all:"
	cat "$out"
	exit 1
fi
echo "$case: the line went where it should"
