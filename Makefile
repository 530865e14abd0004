# The two commands of the README, and the build trees behind them.
#   make demo   build and run the demo host
#   make test   build and run the tests: normal, ThreadSanitizer, Address+UndefinedBehaviorSanitizer

DEPS := cmake g++ make pkg-config binutils libpoco-dev libgtest-dev abigail-tools
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Every build configuration is a preset of CMakePresets.json; each target
# below runs one (cmake --workflow --preset <name> configures, builds and
# tests or packages). JOBS sets how many compile and test jobs run at once.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: all deps build demo test test-normal test-tsan test-asan windows-deps windows-package-deps test-windows \
	package-windows fuzz bench lint docs package clean

all: build

deps:
	@sh cmake/deps.sh $(DEPS)

build: deps
	cmake --preset default && cmake --build --preset default

demo: build
	./build/examples/corvnotif_demo

test: deps test-normal test-tsan test-asan

test-normal: deps
	cmake --workflow --preset default

test-tsan: deps
	cmake --workflow --preset tsan

test-asan: deps
	cmake --workflow --preset asan

# The Windows DLLs, 32-bit (win32) and 64-bit (win64): cross-built with
# MinGW-w64 against a POCO built from Debian's sources (kept in
# build-windows/ and build-windows64/), tested under Wine.
WINDOWS_DEPS := cmake g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
	g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 gdb-mingw-w64 gdb-mingw-w64-target dpkg-dev python3-pefile googletest pkg-config llvm
# The C host built for the Visual C++ ABI from each zip: clang-cl, lld-link,
# and the Windows headers and import libraries of Wine's development files.
WINDOWS_C_HOST_DEPS := clang-tools-14 lld-14 libwine-dev:i386 libwine-dev

# What the Windows targets install before they build anything: on a fresh
# machine the cross compilers come first, before the DLLs that they build.
windows-deps:
	@sh cmake/deps.sh $(WINDOWS_DEPS)
	@sh cmake/windows/install-wine.sh

windows-package-deps: windows-deps
	@sh cmake/deps.sh $(WINDOWS_C_HOST_DEPS)

test-windows: windows-deps
	sh cmake/windows/test-windows.sh win32
	sh cmake/windows/test-windows.sh win64

# The zips for MinGW-w64 hosts, one per architecture, each made from the tree
# that test-windows built and tested (built again first, so that the zip
# holds what the sources say), then unpacked and used the way a Windows
# developer would.
# The DLLs wait for the installs (order-only: a finished install never makes
# them stale). Each work folder gets a SHA256SUMS beside its zip.
package-windows: windows-package-deps build-windows/corvnotif/bin/CorvNotif.dll build-windows64/corvnotif/bin/CorvNotif.dll
	/usr/bin/python3 cmake/windows/package-windows.py build-windows win32
	sh tests/packaging/windows_package_test.sh build-windows/CorvNotif-*-win32.zip . build-windows/package-test win32
	/usr/bin/python3 cmake/windows/package-windows.py build-windows64 win64
	sh tests/packaging/windows_package_test.sh build-windows64/CorvNotif-*-win64.zip . build-windows64/package-test win64

build-windows/corvnotif/bin/CorvNotif.dll: | windows-deps
	sh cmake/windows/test-windows.sh win32

build-windows64/corvnotif/bin/CorvNotif.dll: | windows-deps
	sh cmake/windows/test-windows.sh win64

# libFuzzer harnesses, each run for FUZZ_SECONDS from the seed corpus in tests/fuzz/corpus.
FUZZ_SECONDS ?= 60

fuzz:
	@sh cmake/deps.sh $(DEPS) clang libclang-rt-14-dev
	cmake --workflow --preset fuzz
	sh tests/fuzz/run.sh build-fuzz/tests/fuzz tests/fuzz/corpus $(FUZZ_SECONDS)

# Benchmarks, side by side, written into docs/BENCHMARKS.md. The contenders
# other than POCO are optional: installed when possible, skipped when absent.
BENCH_DEPS := libbenchmark-dev gnuplot-nox valgrind python3
BENCH_OPTIONAL := libboost-dev libconcurrentqueue-dev libspdlog-dev
BENCH_REPETITIONS ?= 5

bench:
	@sh cmake/deps.sh $(DEPS) $(BENCH_DEPS)
	@sh cmake/deps.sh $(BENCH_OPTIONAL) || echo "Going on without the contenders above."
	cmake --workflow --preset bench
	/usr/bin/env python3 bench/run_benchmarks.py build-bench/bench docs --repetitions $(BENCH_REPETITIONS)

# Static checks: clang-tidy over the library's sources (the default preset
# writes the compile commands that it reads), cppcheck over every C++ file
# of the tree, and the layout of every C and C++ source and header
# (check_layout.py: clang-format's, with the headers' documentation layout).
# LINT_BASE=<commit> checks the layout of the files changed since then only.
# cppcheck's three findings in tests are on purpose: ExitHost compares records
# in both orders, the fuzzer cuts its tag at the first NUL byte, and a worker
# loop test has a class of its own named like the library's internal quit.
LINT_BASE ?=
LINT_FOLDERS := src capi include debugstream tests examples bench

lint: build
	@sh cmake/deps.sh clang-tidy clang-format cppcheck python3
	clang-tidy -p build --quiet $(filter-out %Windows.cpp,$(wildcard src/*.cpp capi/*.cpp debugstream/*.cpp))
	cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet --std=c++17 \
		-I include -I build/include -I debugstream -I debugstream/internal -I build/debugstream -I src/internal -I capi/internal -I tests/support \
		--suppress=incorrectLogicOperator:tests/hub/ExitHost.cpp --suppress=stlcstrConstructor:tests/fuzz/LineEscapingFuzzer.cpp \
		--suppress=ctuOneDefinitionRuleViolation:src/internal/C_QuitNotification.h \
		$(LINT_FOLDERS)
	@if [ -n "$(LINT_BASE)" ]; then \
		git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "layout: LINT_BASE needs a git work tree"; exit 1; }; \
		files=$$( (git diff --name-only --diff-filter=d $(LINT_BASE) -- $(LINT_FOLDERS); \
			git ls-files --others --exclude-standard -- $(LINT_FOLDERS)) | grep -E '\.(c|cpp|h)$$' | sort -u); \
	elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
		files=$$(git ls-files --cached --others --exclude-standard -- $(LINT_FOLDERS) | grep -E '\.(c|cpp|h)$$' | sort -u); \
	else \
		files=$$(find $(LINT_FOLDERS) -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort); \
	fi; \
	files=$$(for file in $$files; do [ -f "$$file" ] && echo "$$file"; done); \
	if [ -n "$$files" ]; then /usr/bin/env python3 cmake/check_layout.py $$files; \
	elif [ -n "$(LINT_BASE)" ]; then echo "layout: no C or C++ file changed since $(LINT_BASE)"; \
	else echo "layout: no C or C++ file found in $(LINT_FOLDERS)"; exit 1; fi

# The Debian packages libcorvnotif9 and libcorvnotif-dev, built for /usr,
# checked with lintian (which must report nothing: no error, no warning),
# then unpacked into a scratch root to build a host.
package: deps
	@sh cmake/deps.sh dpkg-dev lintian
	rm -f build-package/*.deb
	cmake --workflow --preset package
	lintian --fail-on error,warning build-package/*.deb
	sh tests/packaging/readme_host_test.sh debs build-package . build-package/unpacked
	sh tests/packaging/c_install_test.sh debs build-package . build-package/unpacked-c

# API documentation of the public headers into build-docs/html; any warning,
# an undocumented public member above all, fails it.
docs:
	@sh cmake/deps.sh doxygen graphviz python3
	mkdir -p build-docs
	(cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = build-docs") | doxygen -
	@echo "API documentation: build-docs/html/index.html"

clean:
	rm -rf build build-tsan build-asan build-fuzz build-bench build-docs build-package build-windows build-windows64
