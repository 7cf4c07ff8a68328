# The two commands of the README: `make demo` and `make test`. Each does its own set-up.
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors when asked for (make WERROR=ON); compilers of other versions warn differently.
WERROR ?= OFF
# The compiler cache: the four builds of `make test` share most sources, and a clone in another
# folder finds what an earlier one compiled. Looked up when a recipe runs, not when make starts,
# so that the first build of a fresh machine, right after `deps` installed it, fills the cache.
CCACHE = $(shell command -v ccache 2>/dev/null)
LAUNCHER = $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNUV_WERROR=$(WERROR) $(LAUNCHER)
# The sanitizer and fuzzer builds: their reports need line numbers, never a debugger's full
# information (which costs a tenth of the compile time with gcc, a fifth with clang); their
# libraries are unity builds (less than half the compile time).
LINES_ONLY = -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DNUV_UNITY_LIBS=ON
LINES_ONLY_CLANG = "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"

.PHONY: all deps deps-tests configure build demo test test-unit test-desktop test-asan test-tsan test-fuzz test-node test-mac-check build-asan build-tsan build-fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

# What only the tests need on top (the browsers of the desktop tests).
deps-tests: deps
	@scripts/install-deps.sh --tests

# One configuration of build/ for the demo, the tests and the benchmarks; the benchmarks are built
# only by `make bench` (their own target), so going from one command to another rebuilds nothing.
configure: deps
	cmake -S . -B build $(CMAKE_FLAGS) -DNUV_BENCH=ON >/dev/null

build: configure
	cmake --build build -j$(JOBS)

# The demo runs the three programs and the GTK fixture only: the tests are built by `make test`
# on top, in the same configuration.
DEMO_TARGETS = nuv-mac-input nuv-audio-tap nuvlink nuv-gtk-fixture
demo: configure
	cmake --build build -j$(JOBS) --target $(DEMO_TARGETS)
	node demo/run.js

# Every stage runs, even after one failed; the run ends with a line per stage and the total.
test: build deps-tests
	@scripts/test-stages.sh mac-check unit node desktop asan tsan fuzz

test-unit:
	cd build && ctest --output-on-failure -j$(JOBS) -LE desktop

# Tests against a real X server, all inside one throw-away desktop session, each run once.
test-desktop:
	scripts/desktop-session.sh scripts/desktop-tests.sh build tests/node-desktop/ mcp/test/x11.test.js

# The macOS Objective-C++ compiled with clang against our framework declarations, and the
# static analyzer's retain-count checkers over it (platform/mac/check.sh).
test-mac-check:
	JOBS=$(JOBS) platform/mac/check.sh

test-node:
	NUV_PLATFORM=sim node --test tests/node/ client/test/ mcp/test/sim.test.js mcp/test/takeover.test.js mcp/test/inspector.test.js mcp/test/keys.test.js

# Unit and end-to-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer (only they
# and the programs they drive are built).
PLAIN_TESTS = $(basename $(notdir $(wildcard tests/unit/*_test.cpp tests/e2e/*_test.cpp)))
test-asan: build-asan
	cd build-asan && ctest --output-on-failure -j$(JOBS) -LE desktop
build-asan:
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug $(LINES_ONLY) -DNUV_SANITIZE=address,undefined -DNUV_BENCH=OFF -DNUV_ADDON=OFF >/dev/null
	cmake --build build-asan -j$(JOBS) --target nuv-mac-input nuv-audio-tap $(PLAIN_TESTS)

# The threading tests under ThreadSanitizer (only they and the programs they drive are built; they
# run on the simulated desktop, so without the X11 backend).
THREAD_TESTS = $(basename $(notdir $(wildcard tests/unit/*_threads_test.cpp tests/e2e/*_threads_test.cpp)))
test-tsan: build-tsan
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -L threading
build-tsan:
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug $(LINES_ONLY) -DNUV_SANITIZE=thread -DNUV_BENCH=OFF -DNUV_ADDON=OFF -DNUV_X11=OFF >/dev/null
	cmake --build build-tsan -j$(JOBS) --target nuv-mac-input nuv-audio-tap $(THREAD_TESTS)

# A short libFuzzer run over the request dispatcher, on the simulated desktop.
FUZZ_SECONDS ?= 60
test-fuzz: build-fuzz
	mkdir -p build-fuzz/corpus
	build-fuzz/bin/fuzz_dispatch -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=2 -print_final_stats=1 build-fuzz/corpus tests/fuzz/corpus
build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LINES_ONLY_CLANG) -DNUV_UNITY_LIBS=ON -DNUV_FUZZ=ON -DNUV_BENCH=OFF -DNUV_ADDON=OFF -DNUV_X11=OFF >/dev/null
	cmake --build build-fuzz -j$(JOBS) --target fuzz_dispatch

# Benchmarks run on the simulated desktop unless they start a desktop session of their own.
bench: build
	cmake --build build -j$(JOBS) --target benchmarks
	for b in build/bin/bench_*; do echo "== $$b"; NUV_PLATFORM=sim $$b; done
	echo "== client/bench/framing.js"; node client/bench/framing.js

clean:
	rm -rf build build-asan build-tsan build-fuzz
