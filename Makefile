# Wraps CMake. `make demo` converts the bundled sample; `make test` installs
# what is missing, then builds and runs the whole suite: plainly (with
# valgrind runs, every CPU level's fast paths and a consumer project built
# against the installed library), under AddressSanitizer +
# UndefinedBehaviorSanitizer, the libraries built without any SIMD code, a
# big-endian cross build run under qemu-user, and the fuzzers' seed corpora
# with short fuzzing runs, pageconv and the library built for Windows and
# run under wine, raster's and formats' suites in WebAssembly under node, and
# the page in headless Chromium.
# Every configuration is a preset of CMakePresets.json (cmake --list-presets),
# configured here into a directory of BUILD's; this file names no source,
# include path or flag, and picks tests by their ctest labels.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# test-plain's and test-sanitize's suites and the fuzzers run one more at a
# time than there are cores: many tests wait part of their time on pipes,
# terminals and the programs they start, and a fuzzer's odd one out would
# leave a core idle for a whole round.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
FUZZ_SECONDS ?= 20
# Configures preset $(1) into $(BUILD)/$(1), with the cache settings $(2).
configure = cmake --preset $(1) -B $(BUILD)/$(1) $(2)
# The Debian sources of the libraries the cross builds compile (the page's
# giflib, the Windows programs' libpng and giflib), shared by them.
DEBIAN_SOURCES = -DPAGECONV_DEBIAN_SOURCES=$(abspath $(BUILD))/debian-sources

.PHONY: all demo web web-driver test-web test-wasm npm test-npm test test-plain test-sanitize test-portable test-bigendian test-fuzz bench fuzz deps \
  install package clean windows windows-win32 windows-win64 test-windows

all: deps
	$(call configure,release)
	cmake --build $(BUILD)/release -j $(JOBS)

deps:
	@tools/install-deps.sh

demo: all
	cp examples/life.pag $(BUILD)/release/life.pag
	$(BUILD)/release/pageconv/pageconv $(BUILD)/release/life.pag | iconv -f SHIFT_JIS -t UTF-8
	@echo
	ls -l $(BUILD)/release/life.pag $(BUILD)/release/life.kdk

# The page (web/CMakeLists.txt): the engine's libraries compiled to
# WebAssembly with Debian's emscripten, one .js holding the module beside
# index.html and the page's scripts, so that the page works from file://.
WEB = $(BUILD)/web
web:
	@tools/install-deps.sh web
	$(call configure,web,$(DEBIAN_SOURCES) -DPAGECONV_NPM_PACK_DIR=$(NPM))
	cmake --build $(WEB) -j $(JOBS)

# The npm package (npm/): the page's module and engine behind the package's
# API, built by the web build and packed by npm pack into
# $(NPM)/pageconv-flipbook-VERSION.tgz.
NPM = $(abspath $(BUILD))/npm
npm: web
	cmake --build $(WEB) --target npm_pack

# The packed package installed offline into a scratch project and run by
# node --test through import and require, and in headless Chromium, against
# the programs of test-plain's build; tsc --strict compiles typed samples
# against its types (typescript as npm/tests/package-lock.json pins it).
test-npm: npm web-driver
	$(call configure,test)
	cmake --build $(BUILD)/test -j $(JOBS) --target flipbook pageconv
	sh npm/tests/stage.sh $(CURDIR) $(NPM)/pageconv-flipbook-$(VERSION).tgz $(abspath $(BUILD))/npm-test \
	  $(abspath $(BUILD))/test $(abspath $(WEB))/node_modules

# The page, and the <flipbook-player> element on a page served on
# 127.0.0.1, in headless Chromium through puppeteer-core, each result
# compared with what flipbook and pageconv give on the same file: the
# programs of test-plain's build, which make test has built by then.
test-web: web web-driver
	$(call configure,test)
	cmake --build $(BUILD)/test -j $(JOBS) --target flipbook pageconv
	NODE_PATH=$(abspath $(WEB))/node_modules node web/tests/page_test.cjs $(WEB) $(BUILD)/test
	NODE_PATH=$(abspath $(WEB))/node_modules node web/tests/player_element_test.cjs $(WEB) $(BUILD)/test
	NODE_PATH=$(abspath $(WEB))/node_modules node web/tests/video_playback_test.cjs $(BUILD)/test

# puppeteer-core, which drives Chromium for the page's tests and benchmark.
web-driver:
	mkdir -p $(WEB)
	cd $(WEB) && cp $(CURDIR)/web/package.json $(CURDIR)/web/package-lock.json . && npm ci --no-audit --no-fund --silent

# raster's and formats' suites compiled to WebAssembly, their simd128 kernels
# included, and run under node; GoogleTest is built for it from Debian's
# source.
test-wasm:
	@tools/install-deps.sh web
	$(call configure,wasm-tests)
	cmake --build $(BUILD)/wasm-tests -j $(JOBS)
	ctest --test-dir $(BUILD)/wasm-tests --output-on-failure --no-tests=error -j $(JOBS)

test: deps
	$(MAKE) test-plain test-sanitize test-portable test-bigendian test-windows test-fuzz test-wasm test-web test-npm

test-plain:
	$(call configure,test)
	cmake --build $(BUILD)/test -j $(JOBS)
	@has=; lower=; for l in portable sse2 avx2 avx512; do \
	  got=$$(RASTER_CPU=$$l RASTER_DISPATCH_REPORT=1 $(BUILD)/test/raster/tests/raster_dispatch_test); \
	  if [ "$$got" = $$l ]; then has="$$has $$l"; else lower="$$lower $$l(as $$got)"; fi; done; \
	  echo "RASTER_CPU levels this processor has:$$has; run as a lower one:$${lower:- none}"
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(TEST_JOBS)

test-sanitize:
	$(call configure,sanitize)
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(TEST_JOBS)

# raster and formats built with no SIMD code at all, as for another
# processor: the cases swept over the RASTER_CPU levels, whose results go
# through the fast paths, at the one level left (label cpu-portable; its
# target tests-cpu-portable builds them).
test-portable:
	$(call configure,portable)
	cmake --build $(BUILD)/portable -j $(JOBS) --target tests-cpu-portable
	ctest --test-dir $(BUILD)/portable --output-on-failure --no-tests=error -j $(JOBS) -L '^cpu-portable$$'

# pageconv, the raster and formats tests and pageconv's end-to-end tests
# (the suites labelled raster, formats and pageconv, built by their tests-
# targets) cross-built for s390x, a big-endian processor, with the portable
# paths, and run under qemu-user (pageconv too, started through
# PAGECONV_WRAPPER).
# GoogleTest is built for s390x from Debian's source. -O1 compiles three
# times as fast as -O2 -g, and the emulator's cost dwarfs what -O2 would save
# at run time.
test-bigendian:
	$(call configure,bigendian)
	cmake --build $(BUILD)/bigendian -j $(JOBS) --target tests-raster tests-formats tests-pageconv
	PAGECONV_WRAPPER="qemu-s390x -L /usr/s390x-linux-gnu" \
	  ctest --test-dir $(BUILD)/bigendian --output-on-failure --no-tests=error -j $(JOBS) -L '^(raster|formats|pageconv)$$'


# Windows: pageconv, flipbook and the raster library cross-built with
# Debian's mingw-w64 for 32-bit (win32) and 64-bit (win64) Windows in
# $(WINDOWS)/ARCH/build, each installed into a tree of its own and packed as
# $(WINDOWS)/pageconv-VERSION-ARCH.zip, the tree's top the zip's (the
# programs there, as portable installs take them). With WINDOWS_TESTS=ON the tests are
# built too, against GoogleTest built for the architecture from Debian's
# sources. The configuration cross-builds flipbook's libpng and giflib first
# (tools/windows-libs.sh, once per version; the Debian sources shared with
# the page's giflib) and takes CLI11's headers as Linux has them;
# WINDOWS_FLIPBOOK=OFF leaves flipbook out.
VERSION := $(shell sed -nE 's/^project.pageconv VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
WINDOWS = $(abspath $(BUILD))/windows
WINDOWS_TESTS ?= OFF
WINDOWS_FLIPBOOK ?= ON

# Beside the zips: an MSI of each (packaging/windows/msi.cmake), and
# winget's and scoop's manifests of both, naming each zip by WINDOWS_URL,
# where they are to be published, and its SHA-256.
WINDOWS_URL ?= https://example.org/pageconv/$(VERSION)

windows:
	@tools/install-deps.sh windows
	$(MAKE) windows-win32 windows-win64
	cmake -DOUT_DIR=$(WINDOWS) -DVERSION=$(VERSION) -DURL=$(WINDOWS_URL) -P packaging/windows/manifests.cmake

windows-win32 windows-win64: windows-%:
	cmake --preset windows-$* -B $(WINDOWS)/$*/build $(DEBIAN_SOURCES) \
	  -DPAGECONV_TESTS=$(WINDOWS_TESTS) -DFLIPBOOK=$(WINDOWS_FLIPBOOK)
	cmake --build $(WINDOWS)/$*/build -j $(JOBS)
	rm -rf $(WINDOWS)/$*/install
	cmake --install $(WINDOWS)/$*/build --strip --prefix $(WINDOWS)/$*/install/pageconv-$(VERSION)-$*
	cd $(WINDOWS)/$*/install/pageconv-$(VERSION)-$* && cmake -E tar cf $(WINDOWS)/pageconv-$(VERSION)-$*.zip --format=zip *
	cmake -DTREE=$(WINDOWS)/$*/install/pageconv-$(VERSION)-$* -DARCH=$* -DVERSION=$(VERSION) \
	  -DMSI=$(WINDOWS)/pageconv-$(VERSION)-$*.msi -DWORK=$(WINDOWS)/$*/msi -P packaging/windows/msi.cmake

# Both architectures with their tests, run under wine (tests/windows/stage.sh)
# beside test-plain's Linux build of pageconv, its end-to-end tests (those
# labelled windows, built by tests-windows) and flipbook, whose bytes the
# Windows programs must give.
test-windows:
	$(MAKE) windows WINDOWS_TESTS=ON
	$(call configure,test)
	cmake --build $(BUILD)/test -j $(JOBS) --target tests-windows flipbook
	sh tests/windows/stage.sh $(CURDIR) $(WINDOWS) $(abspath $(BUILD))/test $(VERSION) $(JOBS)

# The fuzz build leaves flipbook's program out; the fuzzers link the
# libraries of its engine (pictures, tone, reader, terminal).
test-fuzz:
	$(call configure,fuzz,-DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS))
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -j $(TEST_JOBS)

# Then the page in headless Chromium against pageconv of the same build, the
# engine's conversion in Node against it, and the npm package's entries'
# sizes, gzipped too.
bench: deps
	$(call configure,bench)
	cmake --build $(BUILD)/bench -j $(JOBS)
	cmake --build $(BUILD)/bench --target run_benchmarks
	$(MAKE) web web-driver
	NODE_PATH=$(abspath $(WEB))/node_modules node bench/page_run.cjs $(WEB) $(BUILD)/bench
	node bench/engine_node_run.cjs $(WEB)/npm/package/dist/flipbook.js $(BUILD)/bench
	$(MAKE) npm
	node npm/tests/size.mjs $(WEB)/npm/package/dist/flipbook.mjs $(WEB)/npm/package/dist/flipbook.js

# Fuzzes each target for FUZZ_SECONDS (default 20; e.g. make fuzz FUZZ_SECONDS=3600).
fuzz: deps
	$(call configure,fuzz,-DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS))
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -L fuzz-run

install: all
	cmake --install $(BUILD)/release --prefix $(PREFIX)

# The Debian packages, built by dpkg-buildpackage from debian/ in a copy of
# the sources: $(BUILD)/package/{libraster1,libraster-dev,pageconv}_*.deb.
package: deps
	cmake -DSOURCE_DIR=$(CURDIR) -DOUT_DIR=$(abspath $(BUILD))/package -P cmake/packaging.cmake

clean:
	rm -rf $(BUILD)
