# The newcomer's commands:
#   make run    installs what is missing, builds the program and starts it
#   make test   installs what is missing, builds and runs every test
# and further:
#   make bench      release build and the benchmarks
#   make install    a Release build installed into PREFIX (default
#                   ~/.local/opt/korrimo), linked into ~/.local/bin
#   make uninstall  removes what install put there
#   make deb        the Debian package (mk/deb.mk); make test-deb tries it out

BUILD     ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS      ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# The project's own development and CI builds (Debug, the sanitizers, the
# fuzzers, the Release builds of make test, the Windows test builds) treat
# warnings as errors.  What a user or a packager builds to get the program
# (make run, make install, make deb, make windows, a plain CMake build) does
# not: a newer compiler's new warning never stops it.
WERROR    := -DKORRIMO_WERROR=ON

.PHONY: all deps deps-run deps-deb deps-bench deps-windows configure configure-programs programs build run test test-unit test-asan test-tsan \
        test-fuzz test-release test-package clean

all: build

# Each target installs the Debian packages it needs (scripts/install-deps):
# everything for the tests, the build and run dependencies for the program
# alone, debian/control's Build-Depends for the package, the cross compilers
# and the packers for the Windows downloads.
deps:
	@scripts/install-deps test
deps-run:
	@scripts/install-deps run
deps-deb:
	@scripts/install-deps deb
deps-bench:
	@scripts/install-deps bench
deps-windows:
	@scripts/install-deps windows

CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug

# The build folder with the tests, warnings as errors; one that make run set
# up first, without them, gets them now.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || grep -qx 'KORRIMO_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  echo "$(CONFIGURE) $(WERROR) -DKORRIMO_TESTS=ON"; $(CONFIGURE) $(WERROR) -DKORRIMO_TESTS=ON; fi

# The build folder for the programs alone: a new one is set up without the
# tests, so that neither GoogleTest nor the test tools are needed, and
# without warnings as errors.
configure-programs: deps-run
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo "$(CONFIGURE) -DKORRIMO_TESTS=OFF"; $(CONFIGURE) -DKORRIMO_TESTS=OFF; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The programs and the samples beside them, not the tests.
programs: configure-programs
	cmake --build $(BUILD) -j $(JOBS) --target korrimo korrimo-collect korrimo-export korrimo_samples

run: programs
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found; start it under a virtual one with: xvfb-run -a make run"; exit 1; fi
	$(BUILD)/korrimo

# The whole suite: the normal build, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# each fuzzer for a bounded time, then
# optimised (Release) builds with GCC and with Clang (Clang on four
# processors or more), which run the normal suite only; the core built for Windows and tested under Wine; and the
# Debian package, built with Debian's own flags and checked by lintian, and,
# as root with Xvfb, installed and tried as an ordinary user.
FUZZ_SECONDS ?= 20
test: test-unit test-asan test-tsan test-fuzz test-release test-windows test-package

# The package tried out where that can be done (root, for dpkg -i, and
# xvfb-run); elsewhere it is only built and checked, and this says so.  Built
# with warnings as errors, as make test's other builds are.  Here
# the package is built without its tests (nocheck): the suite has just run in
# four builds, and the package builds that run it with Debian's flags are
# make deb's and the fresh-root one (make deb-clean-root), both in CI.  A
# package that make deb built from the same files, with its tests and without
# a warning, serves here as it is (scripts/build-deb), as in CI.
# TEST_DEB_OPTIONS= runs them here too.
TEST_DEB_OPTIONS ?= nocheck
test-package:
	@if [ "$$(id -u)" -eq 0 ] && command -v xvfb-run >/dev/null; then \
	  KORRIMO_WERROR=ON DEB_BUILD_OPTIONS="$(strip $(TEST_DEB_OPTIONS) $(DEB_BUILD_OPTIONS))" \
	    $(MAKE) --no-print-directory test-deb; \
	else \
	  echo "make test: SKIPPING make test-deb (it needs root and xvfb-run); building and checking the package only"; \
	  KORRIMO_WERROR=ON DEB_BUILD_OPTIONS="$(strip $(TEST_DEB_OPTIONS) $(DEB_BUILD_OPTIONS))" \
	    $(MAKE) --no-print-directory deb; \
	fi

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DKORRIMO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests whose code runs on threads of its own, under ThreadSanitizer: the
# convert run (its read-ahead and its group deleter) and the collector (its
# tests carry the label collector; they start the program built with it
# too), which stops at the first race it finds.  GLib's slice allocator
# would hide GMime's memory from it (G_SLICE); races inside GLib and GMime,
# whose locks it cannot see, are suppressed (tests/tsan.supp).
TSAN_TESTS ?= ^(ConvertRunTest|Arrivals/ConvertRunArrivalTest|ReadAhead|GroupDeleterTest|ExactlyOnce|DirectoryWatcher|SecondRun|ConcurrentWriter)[./]
TSAN_ENV = G_SLICE=always-malloc \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp"
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORRIMO_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target core_tests reliability_tests collect_tests korrimo-collect
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L collector

test-fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORRIMO_FUZZ=ON \
	  -DKORRIMO_SANITIZE=ON -DKORRIMO_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# Optimisation brings warnings and faults of its own; each compiler builds
# the whole project with warnings as errors and runs the normal suite.
# On a machine of fewer than four processors the Clang build is left out, so
# that the whole make test stays within its time there (the fuzzers are still
# built with Clang); RELEASE_COMPILERS="gcc:g++ clang:clang++" asks for it.
RELEASE_COMPILERS ?= $(if $(filter 1 2 3,$(JOBS)),gcc:g++,gcc:g++ clang:clang++)
test-release: deps
	@case "$(RELEASE_COMPILERS)" in *clang*) ;; *) echo "make test: SKIPPING the Release build with Clang (JOBS=$(JOBS), fewer than four processors); RELEASE_COMPILERS=\"gcc:g++ clang:clang++\" asks for it";; esac
	@set -e; for pair in $(RELEASE_COMPILERS); do \
	  cxx=$${pair#*:}; dir=build-release-$${pair%%:*}; \
	  echo "== Release build with $$cxx in $$dir"; \
	  cmake -S . -B $$dir $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$$cxx; \
	  cmake --build $$dir -j $(JOBS); \
	  ctest --test-dir $$dir --output-on-failure -j $(JOBS); \
	done

# Every folder that a target of this Makefile or of mk/*.mk builds in.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-release build-release-* build-fuzz $(BENCH_BUILD) $(DEB_BUILD) \
	  $(WIN64_BUILD) $(WIN32_BUILD) build-win64-release build-win32-release $(WINDOWS_DIST) $(CLEAN_ROOT_BUILD) \
	  $(INSTALL_BUILD)

-include mk/*.mk
