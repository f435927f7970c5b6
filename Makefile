# Wraps CMake. `make demo` converts the bundled sample; `make test` installs
# what is missing, then builds and runs the whole suite, plainly and under
# AddressSanitizer + UndefinedBehaviorSanitizer.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DPAGECONV_WERROR=ON
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

.PHONY: all demo test deps install clean

all: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

deps:
	@tools/install-deps.sh

demo: all
	cp examples/life.pag $(BUILD)/release/life.pag
	$(BUILD)/release/converter/pageconv $(BUILD)/release/life.pag | iconv -f SHIFT_JIS -t UTF-8
	@echo
	ls -l $(BUILD)/release/life.pag $(BUILD)/release/life.kdk

test: deps
	cmake -S . -B $(BUILD)/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/test -j $(JOBS)
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/sanitize $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)

install: all
	cmake --install $(BUILD)/release --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
