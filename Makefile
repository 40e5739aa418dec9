# Top-level entry points. `make test` builds and runs every suite: native,
# sanitizers, and the 32-bit Windows DLL under wine; then a short smoke run
# of each fuzz target and the native suites under valgrind. `make demo`,
# `make install` and a native build need only the native build's packages.
PRESETS := native asan win32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all test deps deps-native build clean install package
.PHONY: $(addprefix test-,$(PRESETS)) $(addprefix build-,$(PRESETS))
.PHONY: fuzz build-fuzz test-fuzz test-valgrind build-tsan test-tsan

all: build-native

deps:
	@sh scripts/install-deps.sh

deps-native:
	@sh scripts/install-deps.sh native

define preset_rules
build-$(1): $(if $(filter native,$(1)),deps-native,deps)
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)

test-$(1): deps
	$(MAKE) build-$(1)
	ctest --preset $(1) -j $(JOBS)
endef
$(foreach preset,$(PRESETS),$(eval $(call preset_rules,$(preset))))

# The C library's and pcxconv's threads under ThreadSanitizer: only the
# programs those tests need are built.
$(eval $(call preset_rules,tsan))

# The libFuzzer targets (clang). `make test-fuzz` runs each for about 30
# seconds; `make fuzz` runs all three side by side for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 180
$(eval $(call preset_rules,fuzz))

fuzz: build-fuzz
	sh fuzz/run_all.sh build/fuzz/bin $(FUZZ_SECONDS)

# The native test programs once more under valgrind's memcheck.
test-valgrind: deps
	$(MAKE) build-native
	sh tests/hardening/valgrind_suite.sh build/native/bin

# The main job on the bundled sample: describe it and convert it to PNG.
# Only pcxconv and what it loads are built.
DEMO_BIN ?= build/native/bin
.PHONY: demo
demo: deps-native
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target pcxconv
	$(DEMO_BIN)/pcxconv info examples/testcard.pcx
	@mkdir -p build/demo
	$(DEMO_BIN)/pcxconv import examples/testcard.pcx build/demo/testcard.png
	@echo "wrote $(CURDIR)/build/demo/testcard.png"

# make install PREFIX=/opt/pcxflt: the tree is relocatable, any prefix works.
install: build-native
	cmake --install build/native --prefix $(PREFIX)

# The Debian package, build/native/pcxflt_<version>_<arch>.deb.
package: deps build-native
	cd build/native && cpack -G DEB

build: $(addprefix build-,$(PRESETS))

test: deps
	$(MAKE) test-native
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-win32
	$(MAKE) test-fuzz
	$(MAKE) test-valgrind

clean:
	rm -rf build
