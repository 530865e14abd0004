# CorvNotifC: the C interface, a library of its own beside CorvNotif, so that
# C hosts link it alone and CorvNotif's ABI stays as it is. It reaches the hub
# through CorvNotif's public classes only.

add_library(corvnotif_corvnotifc SHARED
	corvnotif.cpp
	C_BorrowedNotification.cpp
	C_CallbackObserver.cpp
	C_CallbackScope.cpp
	C_CallbackWorker.cpp
	C_HubLink.cpp
	C_LastError.cpp)
if(NOT WIN32)
	target_sources(corvnotif_corvnotifc PRIVATE C_HubLinkPosix.cpp)
endif()
add_library(CorvNotif::CorvNotifC ALIAS corvnotif_corvnotifc)
set_target_properties(corvnotif_corvnotifc PROPERTIES
	OUTPUT_NAME CorvNotifC
	EXPORT_NAME CorvNotifC)
# The DLL that Visual C++ and other-language hosts ship beside their programs:
# its file version is its own ABI's, as on Linux.
corvnotif_version_resource(corvnotif_corvnotifc "CorvNotif C interface" 1.0.0.0)

# The header states the version that the library reports; it must be the
# project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/corvnotif.h corvnotifc_version_lines
	REGEX "^#define CORVNOTIF_VERSION_(MAJOR|MINOR|PATCH|TWEAK) ")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH|TWEAK) +([0-9]+)[^;]*" "\\2" corvnotifc_version "${corvnotifc_version_lines}")
string(REPLACE ";" "." corvnotifc_version "${corvnotifc_version}")
if(NOT corvnotifc_version VERSION_EQUAL PROJECT_VERSION)
	message(FATAL_ERROR "corvnotif.h says version ${corvnotifc_version}, the project is ${PROJECT_VERSION}")
endif()
# CORVNOTIF_VERSION_NUMBER gives each number but the major two digits.
foreach(part IN ITEMS MINOR PATCH TWEAK)
	if(PROJECT_VERSION_${part} GREATER 99)
		message(FATAL_ERROR "CORVNOTIF_VERSION_NUMBER cannot hold a ${part} number of ${PROJECT_VERSION_${part}}")
	endif()
endforeach()

target_sources(corvnotif_corvnotifc PUBLIC
	FILE_SET HEADERS
	BASE_DIRS ${PROJECT_SOURCE_DIR}/include
	FILES ${PROJECT_SOURCE_DIR}/include/corvnotif.h)
target_compile_definitions(corvnotif_corvnotifc PRIVATE CORVNOTIF_C_BUILDING)
target_link_libraries(corvnotif_corvnotifc
	PRIVATE CorvNotif::CorvNotif CorvNotif::DebugStream corvnotif_warnings)
# Its own ABI, numbered from 1; the product's version is what
# corvnotif_version() reports.
set_target_properties(corvnotif_corvnotifc PROPERTIES
	VERSION 1.0.0
	SOVERSION 1
	INSTALL_RPATH "${corvnotif_origin}")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
	# Only the functions: not the POCO templates that the sources instantiate.
	target_link_options(corvnotif_corvnotifc PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/CorvNotifC.map")
	# The C workers' code is this library's, and they run on the hub's pool
	# threads, which may outlive a plugin's dlclose(): never unloaded, like
	# CorvNotif.
	target_link_options(corvnotif_corvnotifc PRIVATE "LINKER:-z,nodelete")
	set_property(TARGET corvnotif_corvnotifc APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CorvNotifC.map)
endif()

# The Python module, which finds the library installed beside it.
if(CORVNOTIF_INSTALL)
	install(FILES ${PROJECT_SOURCE_DIR}/python/corvnotif.py
		DESTINATION ${CMAKE_INSTALL_DATADIR}/corvnotif/python COMPONENT development)
endif()

if(WIN32)
	# Exported by undecorated name through the .def file, and an import
	# library that Visual C++ links (lib/CorvNotifC.lib) beside MinGW's own.
	target_sources(corvnotif_corvnotifc PRIVATE CorvNotifC.def)
	if(MINGW)
		find_program(CORVNOTIF_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
		set(corvnotifc_msvc_lib ${PROJECT_BINARY_DIR}/lib/CorvNotifC.lib)
		if(CMAKE_SIZEOF_VOID_P EQUAL 8)
			set(corvnotifc_machine i386:x86-64)
		else()
			set(corvnotifc_machine i386)
		endif()
		add_custom_command(TARGET corvnotif_corvnotifc POST_BUILD
			COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
			COMMAND ${CORVNOTIF_DLLTOOL} -m ${corvnotifc_machine} -d ${CMAKE_CURRENT_SOURCE_DIR}/CorvNotifC.def
				-D CorvNotifC.dll -l ${corvnotifc_msvc_lib}
			VERBATIM)
		if(CORVNOTIF_INSTALL)
			install(FILES ${corvnotifc_msvc_lib} ${CMAKE_CURRENT_SOURCE_DIR}/CorvNotifC.def
				DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
		endif()
	endif()
endif()
