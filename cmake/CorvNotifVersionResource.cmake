# corvnotif_version_resource(<target> <description> <file version a.b.c.d>)
# gives a DLL of the project its Windows version resource: the file version
# given, the product version of the project, the same copyright for all.
# Call it once the target's OUTPUT_NAME is set: the resource names the file.
function(corvnotif_version_resource target description file_version)
	if(NOT WIN32)
		return()
	endif()
	get_target_property(VERSION_INFO_NAME ${target} OUTPUT_NAME)
	if(NOT VERSION_INFO_NAME)
		set(VERSION_INFO_NAME ${target})
	endif()
	set(VERSION_INFO_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${VERSION_INFO_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
	set(VERSION_INFO_DESCRIPTION "${description}")
	set(VERSION_INFO_FILE_VERSION ${file_version})
	string(REPLACE "." "," VERSION_INFO_FILE_VERSION_COMMAS ${file_version})
	configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${VERSION_INFO_NAME}.rc @ONLY)
	target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${VERSION_INFO_NAME}.rc)
endfunction()
