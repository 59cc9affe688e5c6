# One-command entry points; each installs what it needs first (scripts/install-deps.sh).
#   make run    build and start the desktop client (without a display: how to use vxc)
#   make demo   build and show a whole tunnel with vxc and vxc-testserver
#   make test   build and run every test suite
#   make bench  build and run the benchmarks
#   make soak   churn streams through vxc-testserver and vxc for SOAK_SECONDS with server
#               restarts, failing on corruption, lost reconnects or growing memory/descriptors
#   make asan   core tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   make tsan   concurrency tests under ThreadSanitizer
#   make fuzz   every fuzz target for FUZZ_SECONDS each (clang 14, libFuzzer)
#   make hostile  the hostile-server attacks on vxc at full size (HOSTILE_FRAMES per flood)
#   make include-check  fail when a directory includes one above it in the layout
#   make tidy   clang-tidy (the checks in .clang-tidy) over lib/ client/ app/ cli/ tools/ of the
#               release build's compile database
#   make package        the Debian packages vxc_<version>_<arch>.deb and vex-desktop_..., in
#                       build/$(PRESET)/packages
#   make package-check  make package, then check the packages (files, lintian, metadata, the
#                       unpacked programs and the user unit)
#   make windows-check  cross-build the core for Windows (MinGW-w64) and run its tests under Wine
#   make format-check   fail when a source file is not as clang-format would write it

PRESET ?= release
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 3600
HOSTILE_FRAMES ?= 5000000

# ccache can only reuse objects built with the precompiled header when told to.
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps build run demo test bench soak asan tsan fuzz hostile windows-check package package-check format format-check include-check tidy clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	scripts/run-desktop.sh build/$(PRESET)

demo: build
	scripts/run-demo.sh build/$(PRESET)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

bench: build
	scripts/run-bench.sh build/$(PRESET)

# The soak always runs the optimised build: it judges the product as shipped. SOAK_ARGS adds
# options, such as --tls or --churners 16.
soak: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	build/release/bench/tunnel_soak --vxc build/release/cli/vxc \
	  --testserver build/release/tools/testserver/vxc-testserver \
	  --seconds $(SOAK_SECONDS) --csv build/release/soak.csv $(SOAK_ARGS)

# `make test` runs the same attacks with floods that take seconds; this runs them with
# millions of frames each, in the optimised build.
hostile: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target hostile_peers
	VEX_HOSTILE_FRAMES=$(HOSTILE_FRAMES) build/release/tests/hostile_peers

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -L 'core|concurrency' -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target concurrency_tests
	ctest --preset tsan -L concurrency -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

windows-check: deps
	cmake --preset windows-check
	cmake --build --preset windows-check -j $(JOBS)
	ctest --preset windows-check -j $(JOBS)

package: build
	cmake --build --preset $(PRESET) --target package

package-check: package
	scripts/package-check.sh build/$(PRESET)

include-check:
	scripts/check-includes.py

tidy: deps
	cmake --preset release
	scripts/run-tidy.py build/release -j $(JOBS)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Fails, naming each place, when a source file differs from what clang-format would make of it.
format-check:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build
