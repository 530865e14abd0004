# Every build choice of CorvNotif, each with its default. Set them with
# -D<name>=<value> at configure time; the presets of CMakePresets.json set
# the ones they need. CONTRIBUTING.md lists them too.

# How it is built. A build of no type has no debug information, without
# which the ABI check sees symbols only and passes whatever changed; as the
# project being built, a single-configuration build is RelWithDebInfo unless
# told otherwise. A parent project's build type is its own.
get_property(corvnotif_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(PROJECT_IS_TOP_LEVEL AND NOT corvnotif_multi_config AND NOT CMAKE_BUILD_TYPE)
	message(STATUS "No CMAKE_BUILD_TYPE given: building RelWithDebInfo")
	set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
	set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Debug Release RelWithDebInfo MinSizeRel)
endif()

# What is built. Tests and examples only when CorvNotif is the top-level
# project: a parent that takes it as source builds the libraries alone.
option(CORVNOTIF_BUILD_TESTS "Build the test suite" ${PROJECT_IS_TOP_LEVEL})
option(CORVNOTIF_BUILD_EXAMPLES "Build the demo host and the recipes of examples/" ${PROJECT_IS_TOP_LEVEL})
option(CORVNOTIF_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)
option(CORVNOTIF_BUILD_FUZZERS "Build the libFuzzer harnesses instead of the tests (clang only)" OFF)

# How it is installed. A parent project that ships CorvNotif with its own
# programs turns the install rules on.
option(CORVNOTIF_INSTALL "Install the libraries, headers, CMake package and corvnotif.pc" ${PROJECT_IS_TOP_LEVEL})
option(CORVNOTIF_ORIGIN_RPATH "Give the installed libraries an $ORIGIN run path" ON)

# What the tests check.
option(CORVNOTIF_TEST_INSTALL "Test a host built against the installed package" ON)
set(CORVNOTIF_CHECK_ABI AUTO CACHE STRING
	"Compare the ABI with the committed baseline: ON needs abidw and a GCC build with debug information, AUTO skips the check without them, OFF skips it")
set_property(CACHE CORVNOTIF_CHECK_ABI PROPERTY STRINGS AUTO ON OFF)
set(CORVNOTIF_GTEST_SOURCE_DIR "" CACHE PATH
	"GoogleTest sources to build the tests with, for a cross build that has no GoogleTest of its target")

# How long the long tests run; the sanitizer presets pass smaller figures.
set(CORVNOTIF_SOAK_CYCLES 200 CACHE STRING "Cycles of the soak test")
set(CORVNOTIF_EXIT_RUNS 100 CACHE STRING "Runs of each exit-time case")
set(CORVNOTIF_EXIT_MARGIN_MS 3000 CACHE STRING "Milliseconds each exit-time run may take beyond its designed time")
set(CORVNOTIF_EXIT_AT_ONCE 20 CACHE STRING "Exit-time runs started at once")

# Found, not chosen: the cache entries that a search fills in where it is
# needed. Set one to use another copy of the tool or header.
#   CORVNOTIF_ABIDW                 abidw, for the ABI check (tests/)
#   CORVNOTIF_DLLTOOL               llvm-dlltool, for the Visual C++ import library of CorvNotifC (MinGW only, capi/)
#   CORVNOTIF_CONCURRENTQUEUE_DIR   moodycamel's queue headers, for a benchmark contender (bench/)
