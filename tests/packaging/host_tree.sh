# Sourced by the tests that build hosts against a CorvNotif tree: sets up an
# empty work folder and the tree's prefix, from the arguments
#   install <build dir> <source dir> <work dir>   a build installed into a fresh prefix,
#                                                 found through $ORIGIN run paths
#   debs <folder with the .deb files> <source dir> <work dir>
#                                                 the two Debian packages unpacked into a
#                                                 fresh root (never installed on the machine),
#                                                 built for /usr and so without a run path
# and leaves source, work and prefix set. $usage names the calling script.
kind=$1
from=$2
source=$(cd "$3" && pwd)
work=$4

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
unset LD_LIBRARY_PATH || true
case $kind in
install)
	prefix=$work/prefix
	cmake --install "$from" --prefix "$prefix" >/dev/null
	;;
debs)
	for deb in "$from"/libcorvnotif9_*.deb "$from"/libcorvnotif-dev_*.deb; do
		dpkg-deb -x "$deb" "$work/root"
	done
	prefix=$work/root/usr
	# The unpacked root is not a library folder of the system's.
	LD_LIBRARY_PATH=$(dirname "$(dirname "$(find "$prefix" -name corvnotif.pc)")")
	export LD_LIBRARY_PATH
	;;
*)
	echo "usage: $usage install|debs <tree> <source dir> <work dir>"
	exit 2
	;;
esac
