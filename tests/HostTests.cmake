# How the tests' programs are built and registered: a GoogleTest binary, and
# a host program that tests run in a process of its own, one test per mode.
# Every folder of tests/ uses these; none writes add_test for a host itself.

# corvnotif_gtest_binary(<target> SOURCES <file>... [LINK <target>...]
#     [TEST_PREFIX <prefix>] [ENVIRONMENT <var=value>...])
# A GoogleTest binary with its own main(), each of its cases a CTest test
# of its own (the hub is one per process), bounded to 60 s.
function(corvnotif_gtest_binary target)
	cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "SOURCES;LINK;ENVIRONMENT")
	add_executable(${target} ${arg_SOURCES})
	target_include_directories(${target} PRIVATE ${CORVNOTIF_TEST_SUPPORT_DIR})
	target_link_libraries(${target} PRIVATE ${arg_LINK} GTest::gtest_main corvnotif_warnings)
	set(properties TIMEOUT 60)
	if(arg_ENVIRONMENT)
		list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
	endif()
	set(prefix)
	if(arg_TEST_PREFIX)
		set(prefix TEST_PREFIX ${arg_TEST_PREFIX})
	endif()
	gtest_discover_tests(${target} ${prefix}
		DISCOVERY_TIMEOUT 60
		PROPERTIES ${properties})
endfunction()

# corvnotif_host_program(<target> SOURCES <file>... [LINK <target>...] [C99])
# A host program, which sees the headers of tests/support. C99: a C host built
# as strictly as a C host's own build would be (C99 without extensions, every
# warning an error), linked to the C interface and, on POSIX, to the threads
# library; LINK adds what else it needs.
function(corvnotif_host_program target)
	cmake_parse_arguments(PARSE_ARGV 1 arg "C99" "" "SOURCES;LINK")
	add_executable(${target} ${arg_SOURCES})
	target_include_directories(${target} PRIVATE ${CORVNOTIF_TEST_SUPPORT_DIR})
	if(arg_C99)
		set_target_properties(${target} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
		target_compile_options(${target} PRIVATE "$<$<C_COMPILER_ID:GNU,Clang>:-Wall;-Wextra;-pedantic;-Werror>")
		target_link_libraries(${target} PRIVATE CorvNotif::CorvNotifC ${arg_LINK})
		if(NOT WIN32)
			target_link_libraries(${target} PRIVATE Threads::Threads)
		endif()
	else()
		target_link_libraries(${target} PRIVATE ${arg_LINK} corvnotif_warnings)
	endif()
endfunction()

# corvnotif_host_test(<group> HOST <target>
#     [SOURCES <file>... [LINK <target>...] [C99]]
#     [MODES <mode>...] [POSIX_MODES <mode>...]
#     [POSIX_ONLY | WINDOWS_ONLY]
#     [ARGS <arg>...] [RUNS <n>] [LAUNCHER <command>...] [LINES_TO_FILE]
#     [TIMEOUT <seconds>] [LABELS <label>...] [ENVIRONMENT <var=value>...]
#     [PASS_REGULAR_EXPRESSION <regex>] [FAIL_REGULAR_EXPRESSION <regex>])
# Registers one test <group>.<mode> for each mode: the host run with the mode
# as its first argument, then ARGS. A mode written <name>=<mode> names its
# test <group>.<name>. Without modes, one test named <group> runs the host
# without arguments. With SOURCES the call builds the host first (see
# corvnotif_host_program); later calls for more modes of it name HOST alone.
#   POSIX_MODES      more modes, registered where the system is POSIX only
#   POSIX_ONLY       the host and its tests only where the system is POSIX
#   WINDOWS_ONLY     the host and its tests only on Windows
#   RUNS <n>         on POSIX each test runs the host n times in a row, and
#                    every run must pass (the races it meets are narrow);
#                    one run elsewhere
#   LAUNCHER <cmd>   the test runs <cmd>... <host's file> <mode> <args>: a
#                    script that starts the host as its case needs
#   LINES_TO_FILE    DEBUGSTREAM: the lines of each test into <test>.log in
#                    the binary folder, kept for a look after a failure;
#                    off on Windows
# A host run directly is named by its target, so that a cross build runs it
# through CMAKE_CROSSCOMPILING_EMULATOR.
function(corvnotif_host_test group)
	cmake_parse_arguments(PARSE_ARGV 1 arg "C99;POSIX_ONLY;WINDOWS_ONLY;LINES_TO_FILE"
		"HOST;RUNS;TIMEOUT;PASS_REGULAR_EXPRESSION;FAIL_REGULAR_EXPRESSION"
		"SOURCES;LINK;MODES;POSIX_MODES;ARGS;LAUNCHER;LABELS;ENVIRONMENT")
	if(arg_UNPARSED_ARGUMENTS)
		message(FATAL_ERROR "corvnotif_host_test(${group}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
	endif()
	if(NOT arg_HOST)
		message(FATAL_ERROR "corvnotif_host_test(${group}): HOST names no target")
	endif()
	if(arg_RUNS AND arg_LAUNCHER)
		message(FATAL_ERROR "corvnotif_host_test(${group}): RUNS and LAUNCHER do not go together")
	endif()
	if((arg_POSIX_ONLY AND NOT UNIX) OR (arg_WINDOWS_ONLY AND NOT WIN32))
		return()
	endif()

	if(arg_SOURCES)
		set(c99)
		if(arg_C99)
			set(c99 C99)
		endif()
		corvnotif_host_program(${arg_HOST} SOURCES ${arg_SOURCES} LINK ${arg_LINK} ${c99})
	endif()

	set(modes ${arg_MODES})
	if(UNIX)
		list(APPEND modes ${arg_POSIX_MODES})
	endif()
	set(named_modes ${arg_MODES} ${arg_POSIX_MODES})
	if(NOT named_modes AND NOT "MODES" IN_LIST arg_KEYWORDS_MISSING_VALUES
			AND NOT "POSIX_MODES" IN_LIST arg_KEYWORDS_MISSING_VALUES)
		# No mode at all: the host runs bare, as the one test of the group.
		set(modes "=")
	endif()
	if(modes AND NOT TARGET ${arg_HOST})
		message(FATAL_ERROR "corvnotif_host_test(${group}): no target ${arg_HOST}; give its SOURCES in the first call")
	endif()

	foreach(entry IN LISTS modes)
		if(entry MATCHES "^([^=]*)=(.*)$")
			set(name "${CMAKE_MATCH_1}")
			set(mode "${CMAKE_MATCH_2}")
		else()
			set(name ${entry})
			set(mode ${entry})
		endif()
		if("${name}" STREQUAL "")
			set(test ${group})
		else()
			set(test ${group}.${name})
		endif()
		if(arg_LAUNCHER)
			add_test(NAME ${test} COMMAND ${arg_LAUNCHER} $<TARGET_FILE:${arg_HOST}> ${mode} ${arg_ARGS})
		elseif(arg_RUNS AND UNIX)
			add_test(NAME ${test}
				COMMAND sh -c "run=0; while [ $run -lt ${arg_RUNS} ]; do \"$0\" \"$@\" || exit 1; run=$((run + 1)); done"
					$<TARGET_FILE:${arg_HOST}> ${mode} ${arg_ARGS})
		else()
			add_test(NAME ${test} COMMAND ${arg_HOST} ${mode} ${arg_ARGS})
		endif()

		set(environment ${arg_ENVIRONMENT})
		if(arg_LINES_TO_FILE)
			if(WIN32)
				list(PREPEND environment "DEBUGSTREAM=off")
			else()
				list(PREPEND environment "DEBUGSTREAM=${CMAKE_CURRENT_BINARY_DIR}/${test}.log")
			endif()
		endif()
		if(environment)
			set_property(TEST ${test} PROPERTY ENVIRONMENT ${environment})
		endif()
		foreach(property IN ITEMS TIMEOUT LABELS PASS_REGULAR_EXPRESSION FAIL_REGULAR_EXPRESSION)
			if(DEFINED arg_${property})
				set_property(TEST ${test} PROPERTY ${property} ${arg_${property}})
			endif()
		endforeach()
	endforeach()
endfunction()
