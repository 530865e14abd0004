# The two commands of the README, and the build trees behind them.
#   make demo   build and run the demo host
#   make test   build and run the tests: normal, ThreadSanitizer, Address+UndefinedBehaviorSanitizer

DEPS := cmake g++ make pkg-config binutils libpoco-dev libgtest-dev abigail-tools
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Sanitized runs are many times slower: they soak and repeat less.
SANITIZED_SOAK := -DCORVNOTIF_SOAK_CYCLES=20 -DCORVNOTIF_EXIT_RUNS=10 -DCORVNOTIF_EXIT_SECONDS=10 -DCORVNOTIF_EXIT_AT_ONCE=10
TSAN_FLAGS := -fsanitize=thread -g -O1
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1

.PHONY: all deps build demo test test-normal test-tsan test-asan test-windows package-windows fuzz bench lint docs package clean

all: build

deps:
	@sh cmake/deps.sh $(DEPS)

build/CMakeCache.txt: | deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps build/CMakeCache.txt
	cmake --build build -j $(JOBS)

demo: build
	./build/examples/corvnotif_demo

test: deps test-normal test-tsan test-asan

test-normal: build
	cd build && ctest -j $(JOBS) --output-on-failure

test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCORVNOTIF_TEST_INSTALL=OFF -DCORVNOTIF_CHECK_ABI=OFF $(SANITIZED_SOAK) \
		-DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
		-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest -j $(JOBS) --output-on-failure

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVNOTIF_TEST_INSTALL=OFF -DCORVNOTIF_CHECK_ABI=OFF $(SANITIZED_SOAK) \
		-DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
		-DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
		ctest -j $(JOBS) --output-on-failure

# The 32-bit Windows DLL: cross-built with MinGW-w64 against a POCO built
# from Debian's sources (kept in build-windows/), tested under Wine.
WINDOWS_DEPS := cmake g++-mingw-w64-i686-posix binutils-mingw-w64-i686 dpkg-dev python3-pefile googletest

test-windows:
	@sh cmake/deps.sh $(WINDOWS_DEPS)
	@sh cmake/windows/install-wine.sh
	JOBS=$(JOBS) sh cmake/windows/test-windows.sh build-windows

# The Windows package CorvNotif-<version>-win32.zip for MinGW-w64 hosts, made
# from the tree that test-windows built and tested (run first if there is
# none), then unpacked and used the way a Windows developer would.
package-windows: build-windows/corvnotif/bin/CorvNotif.dll
	@sh cmake/deps.sh $(WINDOWS_DEPS)
	@sh cmake/windows/install-wine.sh
	/usr/bin/python3 cmake/windows/package-windows.py build-windows
	sh tests/windows_package_test.sh build-windows/CorvNotif-*-win32.zip . build-windows/package-test

build-windows/corvnotif/bin/CorvNotif.dll:
	$(MAKE) test-windows

# libFuzzer harnesses, each run for FUZZ_SECONDS from the seed corpus in tests/fuzz/corpus.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1

fuzz:
	@sh cmake/deps.sh $(DEPS) clang libclang-rt-14-dev
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		-DCORVNOTIF_BUILD_FUZZERS=ON -DCORVNOTIF_BUILD_EXAMPLES=OFF -DCORVNOTIF_TEST_INSTALL=OFF \
		-DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
		-DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	sh tests/fuzz/run.sh build-fuzz/tests/fuzz tests/fuzz/corpus $(FUZZ_SECONDS)

# Benchmarks, side by side, written into docs/BENCHMARKS.md. The contenders
# other than POCO are optional: installed when possible, skipped when absent.
BENCH_DEPS := libbenchmark-dev gnuplot-nox valgrind python3
BENCH_OPTIONAL := libboost-dev libconcurrentqueue-dev libspdlog-dev
BENCH_REPETITIONS ?= 5

bench:
	@sh cmake/deps.sh $(DEPS) $(BENCH_DEPS)
	@sh cmake/deps.sh $(BENCH_OPTIONAL) || echo "Going on without the contenders above."
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCORVNOTIF_BUILD_BENCH=ON \
		-DCORVNOTIF_BUILD_TESTS=OFF -DCORVNOTIF_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	/usr/bin/env python3 bench/run_benchmarks.py build-bench/bench docs --repetitions $(BENCH_REPETITIONS)

# Static checks: clang-tidy and cppcheck over the library's sources, and the
# layout of the source files changed since LINT_BASE (the previous commit
# unless set) against .clang-format.
LINT_BASE ?= HEAD~1

lint: deps
	@sh cmake/deps.sh clang-tidy clang-format cppcheck
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	clang-tidy -p build --quiet src/*.cpp debugstream/*.cpp
	cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet --std=c++17 \
		-I include -I build/include -I debugstream -I build/debugstream -I src src debugstream
	@changed=$$( (git diff --name-only --diff-filter=d $(LINT_BASE) 2>/dev/null; git ls-files --others --exclude-standard) \
		| grep -E '\.cpp$$' | sort -u); \
	if [ -n "$$changed" ]; then echo "clang-format: $$changed" | tr '\n' ' '; echo; \
		clang-format --dry-run --Werror $$changed; else echo "clang-format: no source file changed"; fi

# The Debian packages libcorvnotif9 and libcorvnotif-dev, built for /usr,
# checked with lintian, then unpacked into a scratch root to build a host.
package: deps
	@sh cmake/deps.sh dpkg-dev lintian
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
		-DCORVNOTIF_ORIGIN_RPATH=OFF -DCORVNOTIF_BUILD_TESTS=OFF -DCORVNOTIF_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	cmake --build build-package -j $(JOBS)
	rm -f build-package/*.deb
	cd build-package && cpack
	lintian --fail-on error build-package/*.deb
	sh tests/package_test.sh build-package . build-package/unpacked

# API documentation of the public headers into build-docs/html; any warning,
# an undocumented public member above all, fails it.
docs:
	@sh cmake/deps.sh doxygen graphviz python3
	mkdir -p build-docs
	(cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = build-docs") | doxygen -
	@echo "API documentation: build-docs/html/index.html"

clean:
	rm -rf build build-tsan build-asan build-fuzz build-bench build-docs build-package build-windows
