# make test-windows: the core library, its tests and the Win32 program
# cross-built for 64-bit and 32-bit Windows with MinGW-w64, and run under
# Wine: the core's tests by ctest, the program by real keys in a virtual
# display (tests/win32/run-wine-tests).  A machine without 32-bit Wine builds
# the 32-bit tests and says plainly that it skips the run.
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32

.PHONY: test-windows test-win64 test-win32

test-windows: test-win64 test-win32

test-win64: deps
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	scripts/windows-ctest $(WIN64_BUILD) $(JOBS) "test-windows (64-bit)"
	tests/win32/run-wine-tests $(WIN64_BUILD)

test-win32: deps
	cmake -S . -B $(WIN32_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	@if [ -x /usr/lib/wine/wine ]; then \
	  scripts/windows-ctest $(WIN32_BUILD) $(JOBS) "test-windows (32-bit)" && \
	  tests/win32/run-wine-tests $(WIN32_BUILD); \
	else \
	  echo "test-windows: SKIPPED running the 32-bit Windows tests: 32-bit Wine (wine32:i386) is not installed;"; \
	  echo "test-windows: the 32-bit build was made and not run."; \
	fi
