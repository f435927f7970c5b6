# Wraps CMake. `make demo` converts the bundled sample; `make test` installs
# what is missing, then builds and runs the whole suite: plainly (with
# valgrind runs, every CPU level's fast paths and a consumer project built
# against the installed library), under AddressSanitizer +
# UndefinedBehaviorSanitizer, the libraries built without any SIMD code, a
# big-endian cross build run under qemu-user, and the fuzzers' seed corpora
# with short fuzzing runs, and pageconv and the library built for Windows and
# run under wine.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# test-plain's and test-sanitize's suites and the fuzzers run one more at a
# time than there are cores: many tests wait part of their time on pipes,
# terminals and the programs they start, and a fuzzer's odd one out would
# leave a core idle for a whole round.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
FUZZ_SECONDS ?= 20
CMAKE_FLAGS = -G Ninja -DPAGECONV_WERROR=ON
# test-plain's build, whose programs the page's and the Windows builds' tests
# compare theirs with.
CONFIGURE_TEST = cmake -S . -B $(BUILD)/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGECONV_BENCH=ON
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# The tests whose results go through the fast paths, for the build without SIMD code.
PORTABLE_TESTS = raster_core_test raster_pixels_test raster_dispatch_test formats_frame_file_test formats_render_test

.PHONY: all demo web web-driver test-web test test-plain test-sanitize test-portable test-bigendian test-fuzz bench fuzz deps install package clean \
  windows windows-win32 windows-win64 test-windows

all: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DPAGECONV_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

deps:
	@tools/install-deps.sh

demo: all
	cp examples/life.pag $(BUILD)/release/life.pag
	$(BUILD)/release/pageconv/pageconv $(BUILD)/release/life.pag | iconv -f SHIFT_JIS -t UTF-8
	@echo
	ls -l $(BUILD)/release/life.pag $(BUILD)/release/life.kdk

# The page: the libraries compiled to WebAssembly with Debian's emscripten,
# one .js holding its module beside index.html, so that the page works from
# file://. emcc's node looks for its modules where Debian keeps them. giflib
# is built for it from the Debian source of the version the native programs
# link, so that the page writes their GIFs; libpng, libavformat and
# libavcodec are not built for it: the browser decodes pictures and video and
# encodes PNG, and of the picture readers the kind test, the grey and the
# reader without video files are taken.
WEB = $(BUILD)/web
GIFLIB = $(WEB)/giflib
GIFLIB_SOURCES = egif_lib.c gif_err.c gif_hash.c gifalloc.c openbsd-reallocarray.c
WEB_SOURCES = web/flipbook_web.cpp flipbook/info.cpp flipbook/verify.cpp flipbook/command_support.cpp flipbook/tone_options.cpp \
  pageconv/pipeline.cpp reader/src/animation.cpp reader/src/frame_range.cpp pictures/src/kind.cpp pictures/src/grey.cpp \
  pictures/src/errors.cpp pictures/src/byte_source.cpp pictures/src/no_video.cpp writers/src/gif.cpp writers/src/sheet_band.cpp writers/src/write_error.cpp \
  tone/src/tone.cpp $(wildcard formats/src/*.cpp formats/src/wasm/*.cpp raster/src/*.cpp raster/src/wasm/*.cpp fileio/src/*.cpp fileio/src/posix/*.cpp)
WEB_EXPORTS = web_info web_verify web_convert web_open web_kind web_draw web_made web_made_size web_made_width \
  web_export_gif web_export_sheet web_import_begin web_import_picture web_import_end malloc free
WEB_COMMA = ,
WEB_EXPORT_LIST = $(subst $() ,$(WEB_COMMA),$(strip $(addprefix _,$(WEB_EXPORTS))))
WEB_FLAGS = -std=c++20 -O2 -msimd128 -fexceptions -Wall -Wextra -Wpedantic -Werror -DRASTER_PORTABLE=1 \
  -I$(WEB)/include -I$(GIFLIB) -Iformats/include -Iraster/include -Ifileio/include -Ireader/include \
  -Ipictures/include -Itone/include -Iwriters/include -Iflipbook -Ipageconv
WEB_LINK = -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMODULARIZE=1 -sEXPORT_NAME=createFlipbook \
  -sEXPORTED_FUNCTIONS=$(WEB_EXPORT_LIST) -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,HEAPU8 -sENVIRONMENT=web

web:
	@tools/install-deps.sh web
	$(MAKE) -j $(JOBS) $(WEB)/flipbook.js
	cp web/index.html web/page.js $(WEB)/

$(GIFLIB)/egif_lib.c:
	mkdir -p $(WEB)
	ln -sfn "$$(tools/debian-source.sh libgif-dev $(BUILD)/debian-sources)" $(GIFLIB)

# Objects beside the page's own: the source tree is shared with other builds.
$(WEB)/libgif.a: $(GIFLIB)/egif_lib.c
	mkdir -p $(WEB)/giflib-obj
	cd $(WEB)/giflib-obj && NODE_PATH=/usr/share/nodejs emcc -O2 -c $(addprefix $(abspath $(GIFLIB))/,$(GIFLIB_SOURCES))
	rm -f $@ && emar rcs $@ $(addprefix $(WEB)/giflib-obj/,$(GIFLIB_SOURCES:.c=.o))

$(WEB)/include/CLI:
	mkdir -p $(WEB)/include
	ln -sfn /usr/include/CLI $@

# One object a source, so that a change rebuilds only what it touches.
WEB_OBJECTS = $(patsubst %.cpp,$(WEB)/obj/%.o,$(WEB_SOURCES))
-include $(WEB_OBJECTS:.o=.d)

$(WEB)/obj/%.o: %.cpp | $(WEB)/include/CLI $(GIFLIB)/egif_lib.c
	@mkdir -p $(dir $@)
	NODE_PATH=/usr/share/nodejs emcc $(WEB_FLAGS) -MMD -MP -c $< -o $@

$(WEB)/flipbook.js: $(WEB_OBJECTS) $(WEB)/libgif.a web/memfs_storage.js
	NODE_PATH=/usr/share/nodejs emcc -O2 -fexceptions $(WEB_OBJECTS) $(WEB)/libgif.a $(WEB_LINK) \
	  --post-js web/memfs_storage.js -o $@

# The page in headless Chromium through puppeteer-core, each result compared
# with what flipbook and pageconv give on the same file: the programs of
# test-plain's build, which make test has built by then.
test-web: web web-driver
	$(CONFIGURE_TEST)
	cmake --build $(BUILD)/test -j $(JOBS) --target flipbook pageconv
	NODE_PATH=$(abspath $(WEB))/node_modules node web/tests/page_test.cjs $(WEB) $(BUILD)/test

# puppeteer-core, which drives Chromium for the page's tests and benchmark.
web-driver:
	mkdir -p $(WEB)
	cd $(WEB) && cp $(CURDIR)/web/package.json $(CURDIR)/web/package-lock.json . && npm ci --no-audit --no-fund --silent

test: deps
	$(MAKE) test-plain test-sanitize test-portable test-bigendian test-windows test-fuzz test-web

test-plain:
	$(CONFIGURE_TEST)
	cmake --build $(BUILD)/test -j $(JOBS)
	@has=; lower=; for l in portable sse2 avx2 avx512; do \
	  got=$$(RASTER_CPU=$$l RASTER_DISPATCH_REPORT=1 $(BUILD)/test/raster/tests/raster_dispatch_test); \
	  if [ "$$got" = $$l ]; then has="$$has $$l"; else lower="$$lower $$l(as $$got)"; fi; done; \
	  echo "RASTER_CPU levels this processor has:$$has; run as a lower one:$${lower:- none}"
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(TEST_JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)/sanitize $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(TEST_JOBS)

# Both libraries built with no SIMD code at all, as for another processor:
# only the tests whose results go through the fast paths.
test-portable:
	cmake -S . -B $(BUILD)/portable $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRASTER_PORTABLE=ON -DFORMATS_PORTABLE=ON -DFLIPBOOK=OFF -DPAGECONV_INSTALL=OFF
	cmake --build $(BUILD)/portable -j $(JOBS) --target $(PORTABLE_TESTS)
	ctest --test-dir $(BUILD)/portable --output-on-failure -j $(JOBS) -L cpu-portable

# pageconv, the raster and formats tests and pageconv's end-to-end tests
# cross-built for s390x, a big-endian processor, with the portable paths,
# and run under qemu-user (pageconv too, started through PAGECONV_WRAPPER).
# GoogleTest is built for s390x first. -O1 compiles three times as fast as
# -O2 -g, and the emulator's cost dwarfs what -O2 would save at run time.
BIGENDIAN = $(abspath $(BUILD))/bigendian
BIGENDIAN_FLAGS = --toolchain $(CURDIR)/cmake/s390x-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
test-bigendian:
	cmake -S /usr/src/googletest -B $(BIGENDIAN)/googletest -G Ninja $(BIGENDIAN_FLAGS) -DBUILD_GMOCK=OFF
	cmake --build $(BIGENDIAN)/googletest -j $(JOBS)
	cmake --install $(BIGENDIAN)/googletest --prefix $(BIGENDIAN)/googletest-s390x
	cmake -S . -B $(BIGENDIAN)/build $(CMAKE_FLAGS) $(BIGENDIAN_FLAGS) \
	  -DRASTER_PORTABLE=ON -DFORMATS_PORTABLE=ON -DFLIPBOOK=OFF -DPAGECONV_INSTALL=OFF \
	  -DGTest_DIR=$(BIGENDIAN)/googletest-s390x/lib/cmake/GTest
	cmake --build $(BIGENDIAN)/build -j $(JOBS) --target raster/all formats/all pageconv/all
	PAGECONV_WRAPPER="qemu-s390x -L /usr/s390x-linux-gnu" \
	  ctest --test-dir $(BIGENDIAN)/build --output-on-failure -j $(JOBS) -E '_NOT_BUILT$$|^pageconv_cli_valgrind$$'

# Windows: pageconv, flipbook and the raster library cross-built with
# Debian's mingw-w64 for 32-bit (win32) and 64-bit (win64) Windows in
# $(WINDOWS)/ARCH/build, each installed into a tree of its own and packed as
# $(WINDOWS)/pageconv-VERSION-ARCH.zip. With WINDOWS_TESTS=ON the tests are
# built too, against GoogleTest built for the architecture from Debian's
# sources. flipbook's libpng and giflib are cross-built first by
# tools/windows-libs.sh into $(WINDOWS)/ARCH/libs (once per version; the
# Debian sources shared with the page's giflib), and
# CLI11, headers only, is taken as Linux has it; WINDOWS_FLIPBOOK=OFF leaves
# flipbook out. -O2: GCC 12's -O3 warns falsely inside libstdc++
# (-Warray-bounds).
VERSION := $(shell sed -nE 's/^project.pageconv VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
WINDOWS = $(abspath $(BUILD))/windows
TRIPLET_win32 = i686-w64-mingw32
TRIPLET_win64 = x86_64-w64-mingw32
WINDOWS_TESTS ?= OFF
WINDOWS_FLIPBOOK ?= ON
WINDOWS_FLAGS = -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
CLI11_CONFIG = /usr/share/cmake/CLI11/CLI11Config.cmake

windows:
	@tools/install-deps.sh windows
	$(MAKE) windows-win32 windows-win64

windows-win32 windows-win64: windows-%:
	if [ $(WINDOWS_FLIPBOOK) = ON ]; then \
	  tools/windows-libs.sh $(firstword $(subst -, ,$(TRIPLET_$*))) $(WINDOWS)/$*/libs $(abspath $(BUILD))/debian-sources && \
	  mkdir -p $(WINDOWS)/cli11/include $(WINDOWS)/cli11/share/cmake/CLI11 && \
	  ln -sfn /usr/include/CLI $(WINDOWS)/cli11/include/CLI && cp $(CLI11_CONFIG) $(WINDOWS)/cli11/share/cmake/CLI11/; fi
	if [ $(WINDOWS_TESTS) = ON ]; then \
	  cmake -S /usr/src/googletest -B $(WINDOWS)/$*/googletest -G Ninja --toolchain $(CURDIR)/cmake/$(TRIPLET_$*).cmake \
	    $(WINDOWS_FLAGS) -DBUILD_GMOCK=OFF && \
	  cmake --build $(WINDOWS)/$*/googletest -j $(JOBS) && \
	  cmake --install $(WINDOWS)/$*/googletest --prefix $(WINDOWS)/$*/googletest-install; fi
	cmake -S . -B $(WINDOWS)/$*/build $(CMAKE_FLAGS) --toolchain $(CURDIR)/cmake/$(TRIPLET_$*).cmake $(WINDOWS_FLAGS) \
	  -DPAGECONV_TESTS=$(WINDOWS_TESTS) -DGTest_DIR=$(WINDOWS)/$*/googletest-install/lib/cmake/GTest \
	  -DFLIPBOOK=$(WINDOWS_FLIPBOOK) -DCMAKE_PREFIX_PATH="$(WINDOWS)/$*/libs;$(WINDOWS)/cli11"
	cmake --build $(WINDOWS)/$*/build -j $(JOBS)
	rm -rf $(WINDOWS)/$*/install
	cmake --install $(WINDOWS)/$*/build --strip --prefix $(WINDOWS)/$*/install/pageconv-$(VERSION)-$*
	cd $(WINDOWS)/$*/install && cmake -E tar cf $(WINDOWS)/pageconv-$(VERSION)-$*.zip --format=zip pageconv-$(VERSION)-$*

# Both architectures with their tests, run under wine (tests/windows/stage.sh)
# beside test-plain's Linux build of pageconv, its end-to-end tests and
# flipbook, whose bytes the Windows programs must give.
test-windows:
	$(MAKE) windows WINDOWS_TESTS=ON
	$(CONFIGURE_TEST)
	cmake --build $(BUILD)/test -j $(JOBS) --target pageconv pageconv_cli_test flipbook
	sh tests/windows/stage.sh $(CURDIR) $(WINDOWS) $(abspath $(BUILD))/test $(VERSION) $(JOBS)

# The fuzz build leaves flipbook's program out; the fuzzers link the
# libraries of its engine (pictures, tone, reader, terminal).
test-fuzz:
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPAGECONV_TESTS=OFF -DFLIPBOOK=OFF -DPAGECONV_FUZZ=ON -DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -j $(TEST_JOBS)

# Then the page in headless Chromium against pageconv of the same build.
bench: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DPAGECONV_TESTS=OFF -DPAGECONV_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	cmake --build $(BUILD)/bench --target run_benchmarks
	$(MAKE) web web-driver
	NODE_PATH=$(abspath $(WEB))/node_modules node bench/page_run.cjs $(WEB) $(BUILD)/bench

# Fuzzes each target for FUZZ_SECONDS (default 20; e.g. make fuzz FUZZ_SECONDS=3600).
fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPAGECONV_TESTS=OFF -DFLIPBOOK=OFF -DPAGECONV_FUZZ=ON -DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS)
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
