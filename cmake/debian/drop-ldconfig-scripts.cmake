# Run by CPack after it has built the Debian packages. CPack gives a package
# with a shared library in /usr/lib a postinst and a postrm that call
# ldconfig, and offers no switch against them; the runtime package has the
# ldconfig trigger instead, so the two scripts are taken out of it again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(NOT package MATCHES "\\.deb$")
		continue()
	endif()
	set(tree ${package}.repack)
	file(REMOVE_RECURSE ${tree})
	execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
	if(NOT EXISTS ${tree}/DEBIAN/postinst AND NOT EXISTS ${tree}/DEBIAN/postrm)
		continue()
	endif()
	file(READ ${tree}/DEBIAN/triggers triggers)
	if(NOT triggers MATCHES "activate-noawait ldconfig")
		message(FATAL_ERROR "${package} has ldconfig scripts but no ldconfig trigger")
	endif()
	file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
	execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE ${tree})
endforeach()
