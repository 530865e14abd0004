#!/bin/sh
# Installs Wine for running the Windows tests, if it is missing: wine32:i386
# for the 32-bit programs, wine64 for the 64-bit ones.
set -eu
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
if installed wine32:i386 && installed wine64; then
	exit 0
fi
echo "make test-windows needs Wine for 32-bit and 64-bit programs (wine32:i386, wine64)."
echo "Installing it adds the i386 architecture to dpkg, and it upgrades many"
echo "amd64 packages to the versions that match their new i386 twins."
if [ "$(id -u)" -ne 0 ]; then
	echo "Install it with:"
	echo "  sudo dpkg --add-architecture i386 && sudo apt-get update"
	echo "  sudo apt-get install -y --no-install-recommends wine32:i386 wine64"
	exit 1
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update
apt-get install -y --no-install-recommends wine32:i386 wine64
