# The two commands of the README: `make demo` and `make test`. Each does its own set-up.
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors when asked for (make WERROR=ON); compilers of other versions warn differently.
WERROR ?= OFF
# The compiler cache, where there is one: the four builds of `make test` share most sources, and
# a clone in another folder finds what an earlier one compiled.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
LAUNCHER = -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif
CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNUV_WERROR=$(WERROR) $(LAUNCHER)

.PHONY: all deps build build-tests demo test test-unit test-desktop test-asan test-tsan test-fuzz test-node test-mac-check bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build $(CMAKE_FLAGS) -DNUV_BENCH=ON >/dev/null
	cmake --build build -j$(JOBS)

# What the tests run, without the benchmarks.
build-tests: deps
	cmake -S . -B build $(CMAKE_FLAGS) -DNUV_BENCH=OFF >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	node demo/run.js

test: build-tests
	$(MAKE) --no-print-directory test-mac-check test-unit test-node test-desktop test-asan test-tsan test-fuzz

test-unit:
	cd build && ctest --output-on-failure -j$(JOBS) -LE desktop

# Tests against a real X server, all inside one throw-away desktop session (scripts/desktop-session.sh).
# A desktop test that fails is run again (up to three times in all): on a loaded machine the
# window manager and the applications can fall behind the keymap changes that typing makes.
test-desktop:
	scripts/desktop-session.sh sh -c '(cd build && ctest --output-on-failure --repeat until-pass:3 -L desktop); s=$$?; \
	  if [ -d tests/node-desktop ]; then NUV_PLATFORM=x11 node --test tests/node-desktop/ || s=1; fi; exit $$s'

# The macOS Objective-C++ compiled with clang against our framework declarations, and the
# static analyzer's retain-count checkers over it (platform/mac/check.sh).
test-mac-check:
	JOBS=$(JOBS) platform/mac/check.sh

test-node:
	NUV_PLATFORM=sim node --test tests/node/ client/test/

# Unit and end-to-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer (only they
# and the programs they drive are built).
PLAIN_TESTS = $(basename $(notdir $(wildcard tests/unit/*_test.cpp tests/e2e/*_test.cpp)))
test-asan:
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=address,undefined -DNUV_BENCH=OFF -DNUV_ADDON=OFF >/dev/null
	cmake --build build-asan -j$(JOBS) --target nuv-mac-input nuv-audio-tap $(PLAIN_TESTS)
	cd build-asan && ctest --output-on-failure -j$(JOBS) -LE desktop

# The threading tests under ThreadSanitizer (only they and the programs they drive are built; they
# run on the simulated desktop, so without the X11 backend).
THREAD_TESTS = $(basename $(notdir $(wildcard tests/unit/*_threads_test.cpp tests/e2e/*_threads_test.cpp)))
test-tsan:
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=thread -DNUV_BENCH=OFF -DNUV_ADDON=OFF -DNUV_X11=OFF >/dev/null
	cmake --build build-tsan -j$(JOBS) --target nuv-mac-input nuv-audio-tap $(THREAD_TESTS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -L threading

# A short libFuzzer run over the request dispatcher, on the simulated desktop.
FUZZ_SECONDS ?= 60
test-fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUV_FUZZ=ON -DNUV_BENCH=OFF -DNUV_ADDON=OFF -DNUV_X11=OFF >/dev/null
	cmake --build build-fuzz -j$(JOBS) --target fuzz_dispatch
	mkdir -p build-fuzz/corpus
	build-fuzz/bin/fuzz_dispatch -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=2 -print_final_stats=1 build-fuzz/corpus tests/fuzz/corpus

# Benchmarks run on the simulated desktop unless they start a desktop session of their own.
bench: build
	for b in build/bin/bench_*; do echo "== $$b"; NUV_PLATFORM=sim $$b; done

clean:
	rm -rf build build-asan build-tsan build-fuzz
