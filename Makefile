# Top-level entry points. `make` builds build/mirvo; `make test` builds and runs
# every test in the release build and in an address/undefined-behaviour
# sanitizer build.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Warnings are errors here and in CI; `make WERROR=OFF` builds past them.
WERROR ?= ON
# The sanitizer build is made with clang where the machine has clang and its
# sanitizer runtime (the packages clang and libclang-rt-14-dev), so that
# `make test` compiles and runs everything under a second compiler without a
# third build; the release build, the one installed and packaged, stays with
# g++ and its link-time optimisation. Elsewhere both builds use g++.
SANITIZE_CXX ?= $(shell c=$$(command -v clang++) && [ -f "$$($$c -print-file-name=libclang_rt.asan-x86_64.a)" ] && echo $$c || command -v g++)

.PHONY: all deps test test-release test-sanitize bench clean install package demo
PREFIX ?= /usr/local

all: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)
	@ln -sfn build/compile_commands.json compile_commands.json

deps:
	@scripts/install-deps

test: test-release test-sanitize

test-release: all
	ctest --test-dir build --output-on-failure -j $(JOBS)

# The sanitizer build takes the collation data file of the release build
# where there is one, brought up to date first, instead of making the same
# bytes again.
test-sanitize: deps
	@if [ -f build/build.ninja ]; then cmake --build build -j $(JOBS) --target mirvo_collation_data; fi
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DCMAKE_BUILD_TYPE=Debug -DMIRVO_SANITIZE=ON -DMIRVO_WERROR=$(WERROR) \
	  -DMIRVO_COLLATION_DATA_FROM=$$([ -f build/build.ninja ] && echo "$(CURDIR)/build/mirvo-collate.dat") $(CMAKE_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

bench: all
	@MIRVO_EXTRA_PACKAGES=hyperfine scripts/install-deps
	bench/run-bench

demo: all
	scripts/demo

install: all
	cmake --install build --prefix $(PREFIX)

package: all
	cd build && cpack -G DEB

clean:
	rm -rf build build-sanitize compile_commands.json
