# Entry points; every target installs what is missing first.
PRESET ?= dev
WERROR ?= OFF
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps configure build run test test-asan check-static bench format clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) -DFIELDOPS_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build build/$(PRESET) -j $(JOBS)

run: build
	./build/$(PRESET)/bin/fieldops $(ARGS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan WERROR=$(WERROR)

# A static build, linked as phones and the browser link, knows every type the shared one does.
check-static: build
	@cmake --preset static -DFIELDOPS_WERROR=$(WERROR) >/dev/null
	@cmake --build build/static -j $(JOBS) --target fieldops fieldops-check
	@bash scripts/check-static-types.sh

# Benchmarks are measured optimised (the release preset).
bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
