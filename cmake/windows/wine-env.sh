# Sourced by the Windows scripts after target.sh: Wine for the programs of
# $arch, in the prefix <work>/wine-prefix, quiet and without a display, with
# one persistent wineserver for the whole run (so that no program waits for
# one to start), stopped on the way out. Needs $work, $arch and $wine.
WINEPREFIX=$work/wine-prefix
WINEARCH=$arch
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY=
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES DISPLAY
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true
