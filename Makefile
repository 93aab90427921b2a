# SPDX-License-Identifier: MIT
# Thin wrapper over CMake; every target first installs what is missing.
BUILD_DIR ?= build
# The project's own builds compile the benchmarks too, so that they keep building.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DSORANE_BENCH=ON

.PHONY: deps configure build test test-sanitize configure-windows test-windows package-windows run screenshots bench package test-package clean

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# into a build directory of their own (the window's tests offscreen).
SANITIZE_DIR ?= build-sanitize
test-sanitize: deps
	@grep -qs '^SORANE_SANITIZE:BOOL=ON' $(SANITIZE_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(SANITIZE_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORANE_BENCH=OFF -DSORANE_FUZZ=OFF -DSORANE_SANITIZE=ON
	cmake --build $(SANITIZE_DIR)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure

# conversion/, sorane-convert, the window (on the Win32 API, no Qt) and their
# tests cross-built for 64-bit Windows ($(WINDOWS_DIR)) and for 32-bit
# Windows ($(WINDOWS32_DIR)) with mingw-w64, and run under wine, each in a
# private prefix (64-bit Windows with WoW64; 32-bit Windows), on a virtual X
# server so that windows can be shown. The prefixes and the tests'
# environment are set up by CTest itself (cmake/wine_tests.cmake). The
# installer, made in $(WINDOWS_DIR), holds both builds.
WINDOWS_DIR ?= build-windows
WINDOWS32_DIR ?= build-windows32
XVFB_RUN = xvfb-run -a -s "-screen 0 1280x1024x24"
WINDOWS_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORANE_GUI=ON -DSORANE_BENCH=OFF -DSORANE_FUZZ=OFF
configure-windows:
	@scripts/install-deps windows
	@grep -qs '^SORANE_WINDOWS64_DIR:PATH=$(abspath $(WINDOWS_DIR))$$' $(WINDOWS32_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(WINDOWS32_DIR) $(WINDOWS_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DSORANE_WINDOWS64_DIR=$(abspath $(WINDOWS_DIR))
	@grep -qs '^SORANE_WINDOWS32_DIR:PATH=$(abspath $(WINDOWS32_DIR))$$' $(WINDOWS_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(WINDOWS_DIR) $(WINDOWS_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSORANE_WINDOWS32_DIR=$(abspath $(WINDOWS32_DIR))

# The 32-bit tests install the setup that the 64-bit build makes.
test-windows: configure-windows
	cmake --build $(WINDOWS32_DIR)
	cmake --build $(WINDOWS_DIR)
	$(XVFB_RUN) ctest --test-dir $(WINDOWS_DIR) --output-on-failure
	@if [ -x /usr/lib/wine/wine ]; then \
	  $(XVFB_RUN) ctest --test-dir $(WINDOWS32_DIR) --output-on-failure; \
	else \
	  echo "test-windows: wine32 is not installed, so the 32-bit build is not run (scripts/install-deps windows installs it)"; \
	fi

# The portable zips and the installer, into $(WINDOWS_DIR)/ and $(WINDOWS32_DIR)/.
package-windows: configure-windows
	cmake --build $(WINDOWS32_DIR) --target windows_packages
	cmake --build $(WINDOWS_DIR) --target windows_packages

# The window needs a display; without one, say so plainly.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset)." >&2; \
	  echo "Start it from a desktop session, or under a virtual X server: xvfb-run make run" >&2; \
	  exit 1; \
	fi
	$(BUILD_DIR)/sorane

# Renders the windows into docs/ as the program draws them, from a neutral
# scratch directory of its own and with a fixed build stamp, so that running
# it again changes nothing.
SHOTS_DIR = /tmp/sorane-screenshots/文書
screenshots: build
	rm -rf /tmp/sorane-screenshots && mkdir -p $(SHOTS_DIR)/資料 docs
	printf 'A\0' > $(SHOTS_DIR)/memo.txt && printf 'A\0' > $(SHOTS_DIR)/notes.txt
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/sorane-screenshots docs $(SHOTS_DIR)
	rm -rf /tmp/sorane-screenshots

# Side-by-side timings against the peer converters, then the kernel alone.
bench: build
	@scripts/install-deps bench
	python3 bench/compare.py --build $(BUILD_DIR)
	$(BUILD_DIR)/sorane-kernel-bench

# The two Debian packages, sorane and sorane-convert, into $(PACKAGE_DIR)/:
# built apart from $(BUILD_DIR), with the shared C++ runtime, as Debian
# packages link it so that its updates reach the programs (the portable
# builds keep it static), and without the tests.
PACKAGE_DIR ?= build-package
package:
	@scripts/install-deps package
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSORANE_STATIC_LIBSTDCXX=OFF -DBUILD_TESTING=OFF -DSORANE_BENCH=OFF
	cmake --build $(PACKAGE_DIR)
	rm -f $(PACKAGE_DIR)/*.deb
	@# CPack gives the archive's members the modes the umask gave its
	@# temporary files: the usual one, so that the packages do not depend on it.
	cd $(PACKAGE_DIR) && umask 022 && cpack -G DEB

# The packages as Debian sees them: their files, the shared C++ runtime,
# their dependencies, and lintian.
test-package: package
	tests/package_test.sh $(PACKAGE_DIR)

clean:
	rm -rf $(BUILD_DIR)
