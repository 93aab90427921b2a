# SPDX-License-Identifier: MIT
# Thin wrapper over CMake; every target first installs what is missing.
BUILD_DIR ?= build
# The project's own builds compile the benchmarks too, so that they keep building.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DSORANE_BENCH=ON

.PHONY: deps configure build test test-sanitize test-windows run screenshots bench package clean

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
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: deps
	@test -f $(SANITIZE_DIR)/build.ninja || cmake -S . -B $(SANITIZE_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORANE_BENCH=OFF -DSORANE_FUZZ=OFF \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_DIR)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure

# conversion/, sorane-convert, the window (on the Win32 API, no Qt) and their
# tests cross-built for 64-bit Windows with mingw-w64, and run under wine in a
# private prefix. Dot files are not hidden there unless marked so, as on
# Windows. The window's tests need a display, and say SKIP without one.
WINDOWS_DIR ?= build-windows
test-windows:
	@scripts/install-deps windows
	@test -f $(WINDOWS_DIR)/build.ninja || cmake -S . -B $(WINDOWS_DIR) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DSORANE_GUI=ON -DSORANE_BENCH=OFF -DSORANE_FUZZ=OFF
	export WINEPREFIX="$(abspath $(WINDOWS_DIR))/wineprefix" WINEDEBUG=-all DISPLAY=; \
	  { test -d "$$WINEPREFIX" || wineboot --init >/dev/null 2>&1; } && \
	  wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null && \
	  cmake --build $(WINDOWS_DIR) && \
	  ctest --test-dir $(WINDOWS_DIR) --output-on-failure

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

# The two Debian packages, sorane and sorane-convert, into $(BUILD_DIR)/.
package: build
	@scripts/install-deps package
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
