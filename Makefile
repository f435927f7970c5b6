# Wraps CMake. `make demo` converts the bundled sample; `make test` installs
# what is missing, then builds and runs the whole suite: plainly (with
# valgrind runs), under AddressSanitizer + UndefinedBehaviorSanitizer, with
# the portable scalar code paths, the fuzzers' seed corpora and short fuzzing
# runs, and a consumer project built against the installed library.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
CMAKE_FLAGS = -G Ninja -DPAGECONV_WERROR=ON
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
STAGE = $(abspath $(BUILD)/stage)

.PHONY: all demo test test-plain test-sanitize test-portable test-fuzz test-consumer bench fuzz deps install clean

all: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DPAGECONV_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

deps:
	@tools/install-deps.sh

demo: all
	cp examples/life.pag $(BUILD)/release/life.pag
	$(BUILD)/release/converter/pageconv $(BUILD)/release/life.pag | iconv -f SHIFT_JIS -t UTF-8
	@echo
	ls -l $(BUILD)/release/life.pag $(BUILD)/release/life.kdk

test: deps
	$(MAKE) test-plain test-sanitize test-portable test-fuzz test-consumer

test-plain:
	cmake -S . -B $(BUILD)/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGECONV_BENCH=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)/sanitize $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)

test-portable:
	cmake -S . -B $(BUILD)/portable $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTER_PORTABLE=ON
	cmake --build $(BUILD)/portable -j $(JOBS)
	ctest --test-dir $(BUILD)/portable --output-on-failure -j $(JOBS) -E valgrind

test-fuzz:
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPAGECONV_TESTS=OFF -DPAGECONV_FUZZ=ON -DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -j $(JOBS)

# Installs into a staging prefix and builds a project outside this tree
# against it, once through find_package and once through pkg-config.
test-consumer:
	cmake --install $(BUILD)/test --prefix $(STAGE)
	cmake -S tests/consumer -B $(BUILD)/consumer -G Ninja -DCMAKE_PREFIX_PATH=$(STAGE)
	cmake --build $(BUILD)/consumer
	$(BUILD)/consumer/consumer
	PKG_CONFIG_PATH=$$(dirname $$(find $(STAGE) -name raster.pc)) sh -c \
	  'c++ tests/consumer/main.cpp $$(pkg-config --cflags --libs raster) -o $(BUILD)/consumer/consumer_pc'
	$(BUILD)/consumer/consumer_pc

bench: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DPAGECONV_TESTS=OFF -DPAGECONV_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	cmake --build $(BUILD)/bench --target run_benchmarks

# Fuzzes each target for FUZZ_SECONDS (default 20; e.g. make fuzz FUZZ_SECONDS=3600).
fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPAGECONV_TESTS=OFF -DPAGECONV_FUZZ=ON -DPAGECONV_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -L fuzz-run

install: all
	cmake --install $(BUILD)/release --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
