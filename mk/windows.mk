# make test-windows: the core library, its tests and the Win32 program
# cross-built for 64-bit and 32-bit Windows with MinGW-w64, and run under
# Wine: the core's tests by ctest, the program by real keys in a virtual
# display (tests/win32/run-wine-tests).  A machine without 32-bit Wine builds
# the 32-bit tests and says plainly that it skips the run.
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32

.PHONY: test-windows test-win64 test-win32 linux-digest-tool

test-windows: test-win64 test-win32

# The Linux build's korrimo-linux-digest: the digest the Linux program makes
# of the samples, which the Windows program's must equal.
LINUX_DIGEST = $(BUILD)/win32-tests/korrimo-linux-digest
linux-digest-tool: configure
	cmake --build $(BUILD) -j $(JOBS) --target korrimo-linux-digest

test-win64: deps linux-digest-tool
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	scripts/windows-ctest $(WIN64_BUILD) $(JOBS) "test-windows (64-bit)"
	KORRIMO_LINUX_DIGEST=$(LINUX_DIGEST) tests/win32/run-wine-tests $(WIN64_BUILD)

test-win32: deps linux-digest-tool
	cmake -S . -B $(WIN32_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	@if [ -x /usr/lib/wine/wine ]; then \
	  scripts/windows-ctest $(WIN32_BUILD) $(JOBS) "test-windows (32-bit)" && \
	  KORRIMO_LINUX_DIGEST=$(LINUX_DIGEST) tests/win32/run-wine-tests $(WIN32_BUILD); \
	else \
	  echo "test-windows: SKIPPED running the 32-bit Windows tests: 32-bit Wine (wine32:i386) is not installed;"; \
	  echo "test-windows: the 32-bit build was made and not run."; \
	fi

# make windows: what a Windows user downloads, for 64-bit and 32-bit: a
# portable zip (the program, the CSV export korrimo-export.exe, the samples, a
# short read-me) and an installer made with NSIS, in build-windows/.  Release
# builds without the tests, and without warnings as errors (the test builds
# above have them); installs only the cross compilers, CMake, Ninja, NSIS and
# zip.
WINDOWS_DIST ?= build-windows
KORRIMO_VERSION ?= $(shell grep -m1 -o 'korrimo VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)

.PHONY: windows windows-64 windows-32 windows-screenshots

windows: windows-64 windows-32

windows-64 windows-32: windows-%: deps-windows
	@set -e; bits=$*; \
	case $$bits in 64) tc=x86_64;; 32) tc=i686;; esac; \
	dir=build-win$$bits-release stage=$(WINDOWS_DIST)/stage-$$bits/Korrimo; \
	cmake -S . -B $$dir $(CMAKE_GEN) -DKORRIMO_WERROR=OFF -DCMAKE_BUILD_TYPE=Release -DKORRIMO_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-$$tc.cmake; \
	cmake --build $$dir -j $(JOBS) --target korrimo korrimo-export; \
	rm -rf $(WINDOWS_DIST)/stage-$$bits; mkdir -p $$stage; \
	$$tc-w64-mingw32-strip -o $$stage/korrimo.exe $$dir/program/korrimo.exe; \
	$$tc-w64-mingw32-strip -o $$stage/korrimo-export.exe $$dir/program/korrimo-export.exe; \
	cp samples/formpost samples/formpos1 samples/formpos2 samples/answer.html $$stage/; \
	sed 's/$$/\r/' packaging/windows/README.txt >$$stage/README.txt; \
	rm -f $(WINDOWS_DIST)/korrimo-$(KORRIMO_VERSION)-win$$bits.zip; \
	(cd $(WINDOWS_DIST)/stage-$$bits && zip -qrX ../korrimo-$(KORRIMO_VERSION)-win$$bits.zip Korrimo); \
	makensis -V2 -DBITS=$$bits -DSTAGE=$$(pwd)/$$stage -DICON=$$(pwd)/src/win32/korrimo.ico -DVERSION=$(KORRIMO_VERSION) \
	  -DOUTFILE=$$(pwd)/$(WINDOWS_DIST)/korrimo-$(KORRIMO_VERSION)-win$$bits-setup.exe packaging/windows/korrimo.nsi; \
	ls -l $(WINDOWS_DIST)/korrimo-$(KORRIMO_VERSION)-win$$bits*

# Pictures of the Win32 program's windows under Wine, with a window manager,
# into docs/ (docs/win32_*.png).
windows-screenshots: deps
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target korrimo korrimo-probe
	KORRIMO_SHOTS=$$(pwd)/docs tests/win32/run-wine-tests $(WIN64_BUILD) screenshots
