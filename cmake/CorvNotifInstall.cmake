# Install rules, the CMake package and the pkg-config file.

include(CMakePackageConfigHelpers)

set(CORVNOTIF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CorvNotif)

# Two components, one per Debian package: the shared libraries (runtime) and
# what a host is built with (development). The exported targets name their
# include folder of their own (INCLUDES): a CMake before 3.23 skips their
# header file sets, and with them the folder that these give.
install(TARGETS corvnotif_corvnotif corvnotif_debugstream corvnotif_corvnotifc
	EXPORT CorvNotifTargets
	RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
	LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
	ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
	FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/CorvNotif COMPONENT development
	INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/CorvNotif)

install(EXPORT CorvNotifTargets
	NAMESPACE CorvNotif::
	DESTINATION ${CORVNOTIF_CMAKE_DIR}
	COMPONENT development)

configure_package_config_file(cmake/CorvNotifConfig.cmake.in
	${PROJECT_BINARY_DIR}/CorvNotifConfig.cmake
	INSTALL_DESTINATION ${CORVNOTIF_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvNotifConfigVersion.cmake
	COMPATIBILITY SameMajorVersion)
install(FILES
		${PROJECT_BINARY_DIR}/CorvNotifConfig.cmake
		${PROJECT_BINARY_DIR}/CorvNotifConfigVersion.cmake
	DESTINATION ${CORVNOTIF_CMAKE_DIR}
	COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so an installed
# tree can be moved or unpacked anywhere.
file(RELATIVE_PATH CORVNOTIF_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
# On Windows, POCO's headers lie in the package's include folder beside
# CorvNotif's, and a host needs the definitions that POCO's CMake target gives
# (UNICODE, _UNICODE and its platform's), less those for one configuration.
# POCO's folder is a system one, as CMake makes it for its imported target, so
# that POCO's own warnings (a dllimport redeclared in Timestamp.h under -Wall)
# do not reach the host. It is written joined to its folder, as pkg-config
# then quotes the folder's spaces, which it does not after a lone -isystem.
set(CORVNOTIF_PC_POCO_CFLAGS "")
if(WIN32)
	get_target_property(corvnotif_poco_definitions Poco::Foundation INTERFACE_COMPILE_DEFINITIONS)
	string(GENEX_STRIP "${corvnotif_poco_definitions}" corvnotif_poco_definitions)
	list(TRANSFORM corvnotif_poco_definitions PREPEND "-D")
	list(JOIN corvnotif_poco_definitions " " corvnotif_poco_definitions)
	set(CORVNOTIF_PC_POCO_CFLAGS " -isystem\${includedir} ${corvnotif_poco_definitions}")
endif()
configure_file(cmake/corvnotif.pc.in ${PROJECT_BINARY_DIR}/corvnotif.pc @ONLY)
configure_file(cmake/corvnotifc.pc.in ${PROJECT_BINARY_DIR}/corvnotifc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvnotif.pc ${PROJECT_BINARY_DIR}/corvnotifc.pc
	DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
	COMPONENT development)

# The Debian packages; Windows has its zip, made outside CMake. A parent
# project that takes CorvNotif as source packages it its own way.
if(PROJECT_IS_TOP_LEVEL AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
	include(cmake/CorvNotifPackaging.cmake)
endif()
