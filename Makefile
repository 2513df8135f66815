# The suite's entry points; CMake does the building underneath.
BUILD    ?= build
ASAN     ?= build-asan
TSAN     ?= build-tsan
PACKAGE_BUILD ?= build-package
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# A configure that fails leaves no cache behind, so the next make configures again from scratch.
configure_in = test -f $(1)/Makefile || cmake -S . -B $(1) $(2) || { rm -f $(1)/CMakeCache.txt; exit 1; }
# make check always configures, so that a build directory made by a plain make gets the tests
# and -Werror too.
configure_checked = cmake -S . -B $(1) -DQAV_WERROR=ON -DBUILD_TESTING=ON -DQAV_TESTS_REQUIRED=ON $(2) \
    || { rm -f $(1)/CMakeCache.txt; exit 1; }

.PHONY: all configure check check-fast pts deps install uninstall package demo screenshots bench \
        stress fuzz clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@$(call configure_in,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

deps:
	scripts/install-deps

# Every test, once in the release build and once under AddressSanitizer and UBSan; the second
# half runs also when a test of the first failed, and either failing fails the check.
check: pts deps
	@$(call configure_checked,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)
	@rm -f $(BUILD)/tests-failed
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || touch $(BUILD)/tests-failed
	@$(call configure_checked,$(ASAN),-DCMAKE_BUILD_TYPE=Debug -DQAV_SANITIZE=ON)
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)
	@if [ -e $(BUILD)/tests-failed ]; then rm -f $(BUILD)/tests-failed; \
	    echo "check: tests of the release build failed (above)" >&2; exit 1; fi

check-fast: pts all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The end-to-end tests run the programs in pseudo-terminals: a container without /dev/pts (no
# devpts mounted) is told so before anything is built, not by a dozen failed tests at the end.
pts:
	@$(if $(shell { test -d /dev/pts && true <> /dev/ptmx; } 2> /dev/null && echo yes),,$(error no \
	    pseudo-terminals here, which the end-to-end tests need: mount devpts on /dev/pts))

# Only what is installed is built: the four programs and the compressed manual pages.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target qavcfg qavbull qavmaint qavcheck qav_docs
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes the files that the last make install put in place, as listed by CMake, and the
# suite's own documents directory; shared directories such as bin/ stay.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt
	-rmdir $$(grep -o '^.*/doc/qav/examples/' $(BUILD)/install_manifest.txt | sort -u) \
	    $$(grep -o '^.*/doc/qav/' $(BUILD)/install_manifest.txt | sort -u) 2>/dev/null
	rm -f $(BUILD)/install_manifest.txt

# The Debian package, built with Debian's hardening flags and without the tests, then checked.
package:
	scripts/install-deps --package
	@$(call configure_in,$(PACKAGE_BUILD),-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)")
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@# One package in the tree, this build's: each version has a name of its own.
	rm -f $(PACKAGE_BUILD)/qav_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	scripts/check-package --lintian $(PACKAGE_BUILD)/qav_*.deb

# The programs need only a compiler, CMake and make; install-deps adds those that are missing.
# Only the four programs and the sample-data writer are built, not the tests.
demo:
	scripts/install-deps --build
	@$(call configure_in,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target qavcfg qavbull qavmaint qavcheck qavdata
	QAV_BIN=$(BUILD)/bin scripts/demo

# The screens of the three programs and both bulletins as PNG pictures under docs/.
screenshots: deps
	scripts/install-deps --screenshots
	@$(call configure_in,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target qavcfg qavbull qavmaint qavdata screenshot
	scripts/screenshots docs

# The programs beside small C programs doing the same work, in paired rounds; one table of
# goals at the end, and a non-zero exit when one is missed.
bench: all
	scripts/install-deps --stress
	QAV_BUILD=$(BUILD) bench/run

# The programs at the largest data and half as much again, under the sanitizers and memcheck;
# the console's tests and a night in a terminal under ThreadSanitizer.
stress: deps all
	scripts/install-deps --stress
	@$(call configure_in,$(ASAN),-DCMAKE_BUILD_TYPE=Debug -DQAV_SANITIZE=ON)
	cmake --build $(ASAN) -j $(JOBS) --target qavcfg qavbull qavmaint
	@$(call configure_in,$(TSAN),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE_THREADS=ON \
	    -DBUILD_TESTING=ON -DQAV_TESTS_REQUIRED=ON)
	cmake --build $(TSAN) -j $(JOBS) --target console_tests qavmaint
	QAV_BIN=$(BUILD)/bin QAV_ASAN_BIN=$(ASAN)/bin QAV_TSAN_BUILD=$(TSAN) scripts/stress

# Each fuzz target for FUZZ_SECONDS seconds, with clang's libFuzzer and the sanitizers.
fuzz:
	scripts/install-deps --fuzz
	@test -f build-fuzz/Makefile || CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQAV_FUZZ=ON -DQAV_WERROR=OFF || { rm -f build-fuzz/CMakeCache.txt; exit 1; }
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(PACKAGE_BUILD) build-fuzz
