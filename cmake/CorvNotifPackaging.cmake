# Debian packages made by CPack from the install rules:
#   libcorvnotif9      the two shared libraries
#   libcorvnotif-dev   headers, the CMake package, corvnotif.pc, the .so links
# make package builds them from a tree configured for /usr.

set(CORVNOTIF_DEB_RUNTIME libcorvnotif${PROJECT_VERSION_MAJOR})
set(CORVNOTIF_DEB_DEV libcorvnotif-dev)

# Every Debian package carries its copyright and its changelog, compressed.
foreach(package IN ITEMS ${CORVNOTIF_DEB_RUNTIME} ${CORVNOTIF_DEB_DEV})
	if(package STREQUAL CORVNOTIF_DEB_DEV)
		set(component development)
	else()
		set(component runtime)
	endif()
	set(changelog ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian.gz)
	file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian/${package})
	execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
		OUTPUT_FILE ${changelog})
	install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}
		DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
		COMPONENT ${component})
	# Built by its makers, not uploaded to Debian: no bug report to close.
	file(WRITE ${PROJECT_BINARY_DIR}/debian/${package}/lintian-overrides
		"${package}: initial-upload-closes-no-bugs\n")
	install(FILES ${PROJECT_BINARY_DIR}/debian/${package}/lintian-overrides
		DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
		RENAME ${package}
		COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvnotif)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "process-wide notification hub on POCO")
set(CPACK_PACKAGE_VENDOR "The CorvNotif developers")
set(CPACK_PACKAGE_CONTACT "The CorvNotif developers <corvnotif@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The CorvNotif developers <corvnotif@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/corvnotif")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${CORVNOTIF_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The shlibs file and the ldconfig trigger, stated here: Debian wants the
# trigger, not ldconfig called from maintainer scripts.
set(CORVNOTIF_DEB_CONTROL ${PROJECT_BINARY_DIR}/debian/control-${CORVNOTIF_DEB_RUNTIME})
file(MAKE_DIRECTORY ${CORVNOTIF_DEB_CONTROL})
file(WRITE ${CORVNOTIF_DEB_CONTROL}/shlibs
	"libCorvNotif ${PROJECT_VERSION_MAJOR} ${CORVNOTIF_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n"
	"libDebugStream 1 ${CORVNOTIF_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n"
	"libCorvNotifC 1 ${CORVNOTIF_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
file(WRITE ${CORVNOTIF_DEB_CONTROL}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CORVNOTIF_DEB_CONTROL}/shlibs ${CORVNOTIF_DEB_CONTROL}/triggers)
# CPack adds ldconfig maintainer scripts all the same, for any library in
# /usr/lib; they are taken out after it has built the package, so that the
# trigger alone runs ldconfig.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop-ldconfig-scripts.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "CorvNotif gives every part of a host application one notification service
inside the process: typed notifications, an asynchronous queue served by
worker objects on a thread pool, a synchronous observer hub and an orderly
shutdown. This package holds the shared libraries.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${CORVNOTIF_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
	"${CORVNOTIF_DEB_RUNTIME} (= ${PROJECT_VERSION}-1), libpoco-dev (>= ${CORVNOTIF_POCO_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "CorvNotif gives every part of a host application one notification service
inside the process: typed notifications, an asynchronous queue served by
worker objects on a thread pool, a synchronous observer hub and an orderly
shutdown. This package holds the headers, the CMake package and the
pkg-config file to build hosts with.")

include(CPack)
