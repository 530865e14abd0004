# Sourced by the Windows scripts: Wine for 32-bit programs, in the prefix
# <work>/wine-prefix, quiet and without a display, with one persistent
# wineserver for the whole run (so that no program waits for one to start),
# stopped on the way out. Needs $work; sets $wine.
wine=/usr/lib/wine/wine
WINEPREFIX=$work/wine-prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY=
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES DISPLAY
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true
