#!/bin/sh
# Installs Wine for running the 32-bit Windows tests, if it is missing.
set -eu
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
	exit 0
fi
echo "make test-windows needs Wine for 32-bit programs (wine32:i386)."
echo "Installing it adds the i386 architecture to dpkg, and it upgrades many"
echo "amd64 packages to the versions that match their new i386 twins."
if [ "$(id -u)" -ne 0 ]; then
	echo "Install it with:"
	echo "  sudo dpkg --add-architecture i386 && sudo apt-get update"
	echo "  sudo apt-get install -y --no-install-recommends wine32:i386"
	exit 1
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update
apt-get install -y --no-install-recommends wine32:i386
