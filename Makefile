# Top-level entry points. `make test` builds and runs every suite: native,
# sanitizers, and the 32-bit Windows DLL under wine.
PRESETS := native asan win32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test deps build clean $(addprefix test-,$(PRESETS)) $(addprefix build-,$(PRESETS))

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

build: $(addprefix build-,$(PRESETS))

test: deps
	$(MAKE) test-native
	$(MAKE) test-asan
	$(MAKE) test-win32

clean:
	rm -rf build
