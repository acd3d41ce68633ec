# make test-windows: the core library and its tests cross-built for 64-bit
# and 32-bit Windows with MinGW-w64, and run under Wine.  A machine without
# 32-bit Wine builds the 32-bit tests and says plainly that it skips the run.
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32

.PHONY: test-windows test-win64 test-win32

test-windows: test-win64 test-win32

test-win64: deps
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	ctest --test-dir $(WIN64_BUILD) --output-on-failure -j $(JOBS)

test-win32: deps
	cmake -S . -B $(WIN32_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	@if [ -x /usr/lib/wine/wine ]; then \
	  ctest --test-dir $(WIN32_BUILD) --output-on-failure -j $(JOBS); \
	else \
	  echo "test-windows: SKIPPED running the 32-bit Windows tests: 32-bit Wine (wine32:i386) is not installed;"; \
	  echo "test-windows: the 32-bit build was made and not run."; \
	fi
