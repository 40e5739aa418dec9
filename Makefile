# Top-level entry points. `make test` builds and runs every suite: native,
# sanitizers, and the 32-bit Windows DLL under wine; then a short smoke run
# of each fuzz target and the native suites under valgrind.
PRESETS := native asan win32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test deps build clean $(addprefix test-,$(PRESETS)) $(addprefix build-,$(PRESETS))
.PHONY: fuzz build-fuzz test-fuzz test-valgrind

all: build-native

deps:
	@sh scripts/install-deps.sh

define preset_rules
build-$(1): deps
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)

test-$(1): build-$(1)
	ctest --preset $(1) -j $(JOBS)
endef
$(foreach preset,$(PRESETS),$(eval $(call preset_rules,$(preset))))

# The libFuzzer targets (clang). `make test-fuzz` runs each for about 30
# seconds; `make fuzz` runs all three side by side for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 180
$(eval $(call preset_rules,fuzz))

fuzz: build-fuzz
	sh fuzz/run_all.sh build/fuzz/bin $(FUZZ_SECONDS)

# The native test programs once more under valgrind's memcheck.
test-valgrind: build-native
	sh tests/hardening/valgrind_suite.sh build/native/bin

# The main job on the bundled sample: describe it and convert it to PNG.
DEMO_BIN ?= build/native/bin
.PHONY: demo
demo: build-native
	$(DEMO_BIN)/pcxconv info examples/testcard.pcx
	@mkdir -p build/demo
	$(DEMO_BIN)/pcxconv import examples/testcard.pcx build/demo/testcard.png
	@echo "wrote $(CURDIR)/build/demo/testcard.png"

build: $(addprefix build-,$(PRESETS))

test: deps
	$(MAKE) test-native
	$(MAKE) test-asan
	$(MAKE) test-win32
	$(MAKE) test-fuzz
	$(MAKE) test-valgrind

clean:
	rm -rf build
