# Sourced by the Windows scripts: what each Windows architecture is built and
# run with. Needs $arch (win32 or win64) and $source; sets $triplet (the
# MinGW-w64 tool prefix), $toolchain, $preset (the CMake preset), $work (its
# build folder), $wine (the Wine loader for its programs) and $libgcc (GCC's
# runtime DLL, named for the exception model).
case $arch in
win32)
	triplet=i686-w64-mingw32
	preset=windows
	work=$source/build-windows
	wine=/usr/lib/wine/wine
	libgcc=libgcc_s_dw2-1.dll
	;;
win64)
	triplet=x86_64-w64-mingw32
	preset=windows64
	work=$source/build-windows64
	wine=/usr/lib/wine/wine64
	libgcc=libgcc_s_seh-1.dll
	;;
*)
	echo "unknown Windows architecture '$arch': win32 or win64"
	exit 2
	;;
esac
toolchain=$source/cmake/windows/mingw-${triplet%%-*}.cmake
