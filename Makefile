# Thin wrapper over CMake: `make run`, `make test`, `make install`, `make uninstall`, `make package`,
# `make bench`, `make screenshots`, `make fuzz`, `make web`, `make serve-web`,
# `make windows`, `make arm64`, `make armhf`, `make dist`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup build run test test-release test-asan test-fuzz fuzz fuzz-run install uninstall package bench screenshots clean
.PHONY: web serve-web test-web windows test-windows arm64 armhf test-arm64 test-armhf dist test-dist test-ssh

all: build

# The Debian packages that are missing: for building only (`make run`,
# `make install`, `make package`), or with what the tests and the other
# targets need (TESTS=ON: set for them below, and passed on to the targets
# they depend on).
TESTS ?= OFF
test test-release test-asan test-fuzz fuzz fuzz-run bench screenshots web serve-web test-web windows test-windows: TESTS = ON
arm64 armhf test-arm64 test-armhf dist test-dist test-ssh: TESTS = ON

setup:
	@tools/setup $(if $(filter ON,$(TESTS)),--test)

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DTARIFEX_TESTS=$(TESTS) $(CMAKE_FLAGS)
	+cmake --build $(BUILD) $(BUILD_JOBS)

run: build
	$(BUILD)/tarifex $(ARGS)

# Every test: an optimised build's, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for FUZZ_SECONDS, the browser
# edition, the Windows edition under Wine, the Raspberry Pi builds under
# qemu-user, and make dist's packing. The parts run side by side, each one's
# output in one piece when it ends; their builds share JOBS, and the parts
# that use $(BUILD) take turns with it.
TEST_PARTS = test-release test-asan test-fuzz test-web test-windows test-arm64 test-armhf test-dist
test:
	+$(MAKE) -j $(JOBS) --output-sync=target SIDE_BY_SIDE=1 $(TEST_PARTS)

ifeq ($(SIDE_BY_SIDE),1)
test-windows: | test-release
web: | test-windows
test-dist: | test-web
endif
# Alone, a build takes JOBS; side by side it draws on make's shared jobs
# (inner: in a make that test-web starts).
BUILD_JOBS = $(if $(SIDE_BY_SIDE),,-j $(JOBS))
# The timed tests (pseudo-terminals, sockets, real clients) run beside seven
# other parts: one that fails is run once more, so that a moment of load is
# not taken for a fault; a real one fails twice. CTEST_REPEAT= turns it off.
CTEST_REPEAT ?= --repeat until-pass:2

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_REPEAT)

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARIFEX_SANITIZE=ON $(CMAKE_FLAGS)
	+cmake --build $(ASAN_BUILD) $(BUILD_JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) $(CTEST_REPEAT)

# libFuzzer targets (clang), the core under ASan and UBSan; fuzz-run runs
# each from its seed corpus for FUZZ_SECONDS.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DTARIFEX_FUZZ=ON -DTARIFEX_TESTS=OFF $(CMAKE_FLAGS)
	+cmake --build $(FUZZ_BUILD) $(BUILD_JOBS) --target tarifex-fuzz-keys tarifex-fuzz-presenter tarifex-fuzz-telnet tarifex-fuzz-dropfile tarifex-fuzz-answer tarifex-fuzz-rlogin

fuzz-run: fuzz
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-run

# Notes down the folders it makes, for make uninstall.
install: build
	cmake -DBUILD=$(abspath $(BUILD)) -DPREFIX=$(PREFIX) -P cmake/Install.cmake

# Removes what the last `make install` put in place (CMake's install
# manifest), and the folders it made, if empty: none that was there before.
uninstall:
	cmake -DBUILD=$(abspath $(BUILD)) -P cmake/Uninstall.cmake

# The Debian package, in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

bench: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	+cmake --build $(BUILD) $(BUILD_JOBS) --target tarifex-bench
	$(BUILD)/bench/tarifex-bench

# The program's screens as SVG pictures in docs/screenshots.
screenshots: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	+cmake --build $(BUILD) $(BUILD_JOBS) --target tarifex-screenshots
	$(BUILD)/tools/tarifex-screenshots docs/screenshots

# The browser edition: a static site in $(WEB_BUILD)/site, built with
# Emscripten; the font comes from a native tool of $(BUILD). No insider code
# unless WEB_INSIDER_CODE gives one: whatever is built in can be read out.
WEB_BUILD ?= build-web
WEB_INSIDER_CODE ?=
WEB_PORT ?= 8437
# Emscripten's optimiser finds its modules (acorn) there with any Node.js.
web serve-web test-web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

web: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	+cmake --build $(BUILD) $(BUILD_JOBS) --target tarifex-webfont tarifex-screenshots
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  "-DTARIFEX_INSIDER_CODE=$(WEB_INSIDER_CODE)" -DTARIFEX_WEB_FONT_TOOL=$(abspath $(BUILD))/tools/tarifex-webfont \
	  -DTARIFEX_WEB_SCREENSHOT_TOOL=$(abspath $(BUILD))/tools/tarifex-screenshots
	+cmake --build $(WEB_BUILD) $(BUILD_JOBS)

serve-web: web
	node web/serve.js $(WEB_BUILD)/site $(WEB_PORT)

# The site in headless Chromium and Firefox (side by side): once as
# published (no insider code), once built with one. The test also writes the
# page's pictures, docs/screenshots/web-desktop.png and web-phone.png.
test-web: web
	$(MAKE) web WEB_BUILD=$(WEB_BUILD)-insider WEB_INSIDER_CODE=WEBINSIDER $(if $(SIDE_BY_SIDE),SIDE_BY_SIDE=inner)
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	node tests/web/browser-test.mjs $(WEB_BUILD)/site $(WEB_BUILD)-insider/site WEBINSIDER

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_BUILD)-insider $(WINDOWS_BUILD)
	rm -rf build-arm64 build-armhf $(DIST)

# The Windows edition: $(WINDOWS_BUILD)/tarifex.exe, one static program, cross-
# built with MinGW-w64. Its tests run under Wine: the unit tests through
# ctest, then the door and the console end to end, driven from the Linux
# build's tarifex_wine_tests.
WINDOWS_BUILD ?= build-windows

windows: setup
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/toolchains/mingw-w64-x86_64.cmake) \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	+cmake --build $(WINDOWS_BUILD) $(BUILD_JOBS)

test-windows: windows build
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure
	+cmake --build $(BUILD) $(BUILD_JOBS) --target tarifex_wine_tests
	TARIFEX_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD)) ./$(BUILD)/tests/tarifex_wine_tests

# The Raspberry Pi builds, build-arm64 and build-armhf, cross-built with
# Debian's GCC for arm: the program and its unit tests, which ctest runs
# under qemu-user, with a check that the program's fees are the native
# build's to the byte.
arm64 armhf: build
	cmake -S . -B build-$@ -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/toolchains/linux-$@.cmake) \
	  -DCMAKE_BUILD_TYPE=Release -DTARIFEX_NATIVE_BINARY=$(abspath $(BUILD))/tarifex $(CMAKE_FLAGS)
	+cmake --build build-$@ $(BUILD_JOBS)

test-arm64 test-armhf: test-%: %
	ctest --test-dir build-$* --output-on-failure -j $(JOBS) $(CTEST_REPEAT)

# Callers over SSH (contrib/ssh), a throwaway sshd of the test's own: one of
# test-release's tests, alone.
test-ssh: build
	ctest --test-dir $(BUILD) --output-on-failure -R '^SshLogin$$'

# The release archives and the .deb for amd64, arm64 and armhf in $(DIST),
# from tested builds, with SHA256SUMS.
DIST ?= build-dist

dist: test-release test-arm64 test-armhf test-windows
	tools/dist $(DIST) $(BUILD) build-arm64 build-armhf $(WINDOWS_BUILD)

# make dist's packing twice from the same builds gives the same bytes.
test-dist: build arm64 armhf windows
	tests/dist-reproducible.sh $(BUILD) build-arm64 build-armhf $(WINDOWS_BUILD)
