# The suite's entry points; CMake does the building underneath.
BUILD    ?= build
ASAN     ?= build-asan
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all configure check check-fast deps install demo bench stress fuzz clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps:
	scripts/install-deps

# Every test, once in the release build and once under AddressSanitizer and UBSan.
check: deps all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@test -f $(ASAN)/CMakeCache.txt || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQAV_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

check-fast: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

demo: all
	scripts/demo

bench: all
	scripts/install-deps --stress
	bench/run

# The programs at the largest data and half as much again, under the sanitizers and memcheck.
stress: all
	scripts/install-deps --stress
	@test -f $(ASAN)/CMakeCache.txt || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQAV_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS) --target qavcfg qavbull qavmaint
	QAV_BIN=$(BUILD)/bin QAV_ASAN_BIN=$(ASAN)/bin scripts/stress

# Each fuzz target for FUZZ_SECONDS seconds, with clang's libFuzzer and the sanitizers.
fuzz:
	scripts/install-deps --fuzz
	@test -f build-fuzz/CMakeCache.txt || CXX=clang++-16 cmake -S . -B build-fuzz \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_FUZZ=ON -DQAV_WERROR=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz
