# Entry points; every target installs what is missing first.
PRESET ?= dev
WERROR ?= OFF
JOBS ?= $(shell nproc)
ARGS ?=
# The browser build links without navigation while its library cannot be fetched (see README).
WEB_LINK_WITHOUT_NAV ?= ON

.PHONY: deps configure build run test test-asan check-static mission-bot bench bench-level bench-level-instructions web web-serve web-size web-test web-framecost web-profile format clean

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

# The longer check: the bot plays the whole first mission from the main menu, headless.
mission-bot: build
	./build/$(PRESET)/bin/test_e2e --gtest_filter='*WholeMission.TheBotWinsTheWholeFirstMissionFromTheMenu*'

# Benchmarks are measured optimised (the release preset).
bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b; done

# The whole-level benchmark alone, on one core (CPU picks it).
CPU ?= 2
bench-level:
	@$(MAKE) --no-print-directory build PRESET=release
	@taskset -c $(CPU) build/release/bin/bench_level

# Instructions per frame of the whole level under callgrind (stable on a shared machine): FRAMES
# measured frames of level 5, then of the stress case with ENEMIES more enemies.
FRAMES ?= 120
ENEMIES ?= 100
bench-level-instructions:
	@bash scripts/install-packages.sh valgrind
	@$(MAKE) --no-print-directory build PRESET=release
	@bash scripts/bench-level-instructions.sh build/release/bin/bench_level $(FRAMES) $(ENEMIES)

# The game for the browser, in build/web: the libraries are fetched and built once (build/web-libs).
web:
	@bash scripts/install-web-deps.sh
	@JOBS=$(JOBS) bash scripts/web/build-libs.sh
	@NODE_PATH=$${NODE_PATH:-/usr/share/nodejs} cmake --preset web -DFIELDOPS_WERROR=$(WERROR) \
	  -DFIELDOPS_WEB_LINK_WITHOUT_NAV=$(WEB_LINK_WITHOUT_NAV) >/dev/null
	@NODE_PATH=$${NODE_PATH:-/usr/share/nodejs} cmake --build build/web-build -j $(JOBS)

# Serves build/web on 127.0.0.1:8080 (HOST=0.0.0.0 to reach it from a phone on the network).
web-serve:
	@python3 scripts/web/serve.py

# The page's download, each file and in all, gzip'd and brotli'd; fails above the goal (GOAL_MB).
GOAL_MB ?= 15
web-size: web
	@bash scripts/web/size.sh build/web $(GOAL_MB)

# Plays the page in the system's headless chromium (puppeteer-core from npm, no browser download);
# the desktop program (dev build) replays the page's recording.
web-test: web
	@$(MAKE) --no-print-directory build PRESET=dev
	@[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
	@FIELDOPS=build/dev/bin/fieldops node tests/web/play.mjs

# A frame's CPU cost in the page beside the desktop's (release) on the same scene, several runs
# (SCENE, START: the scene and its start operation; the enemy arena by default).
RUNS ?= 5
web-framecost: web
	@cmake --preset release >/dev/null && cmake --build build/release -j $(JOBS) --target bench_frame_cost
	@[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
	@node tests/web/framecost.mjs --runs $(RUNS) --native build/release/bin/bench_frame_cost \
	  $(if $(SCENE),--scene $(SCENE)) $(if $(START),--start $(START))

# Where the page's frame goes: a build of the page that keeps function names (build/web-profile),
# sampled by the browser's profiler; TOP functions by their own time.
TOP ?= 40
web-profile: web
	@NODE_PATH=$${NODE_PATH:-/usr/share/nodejs} cmake --preset web -B build/web-profile-build \
	  -DFIELDOPS_WEB_PROFILING=ON -DFIELDOPS_WEB_OUT=$(CURDIR)/build/web-profile >/dev/null
	@NODE_PATH=$${NODE_PATH:-/usr/share/nodejs} cmake --build build/web-profile-build -j $(JOBS)
	@[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
	@WEB_ROOT=build/web-profile node tests/web/framecost.mjs --runs 1 --profile $(TOP) --save build/web-profile/frame.cpuprofile

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
