# Two entry points: `make run` starts Sentrova on a sample log, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_DIR := $(BUILD)/run

.PHONY: all bootstrap configure build run test test-sanitize check fuzz package bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program looks for BotAgents.txt and BotRequests.txt in its working directory.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target sentrova
	@mkdir -p $(RUN_DIR)
	@cp data/BotAgents.txt data/BotRequests.txt data/sample-access.log $(RUN_DIR)/
	@cp -r data/CrawlerFamilies.txt data/ProbePaths.txt data/crawler-ranges $(RUN_DIR)/
	@scripts/fetch-country-db $(BUILD) || echo "run: no country file; countries stay empty"
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "run: no display (DISPLAY is not set). Start Sentrova from a desktop session,"; \
		echo "     or under a virtual X server: xvfb-run -a make run"; \
		exit 1; \
	fi
	@cd $(RUN_DIR) && ../sentrova sample-access.log

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 60

# Every test again with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan.
test-sanitize:
	@ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
	 LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp:print_suppressions=0 \
	 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	 $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DSENTROVA_SANITIZE=ON -DSENTROVA_BENCH=OFF"

check: test test-sanitize

# Each libFuzzer target for FUZZ_SECONDS seconds (clang build in build-fuzz).
fuzz:
	@scripts/bootstrap fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run

# Side-by-side benchmark on one big log (bench/run-bench): LOG=file takes any log, otherwise
# LINES lines (default 5000000) are generated once into $(BUILD)/bench-data; RUNS=n runs per
# figure (median, default 5); PEERS=1 installs GoAccess if needed and times it on the same file;
# COMPRESSED=0 skips the gzip and zstd copies timed against gzip -dc and zstd -dc. The main-window
# figures of the native GTK control are shown beside ours when $(BUILD)-system (or
# NATIVE_BUILD=dir) holds a build configured with -DSENTROVA_WX=system.
bench: configure
	@cmake -S . -B $(BUILD) -DSENTROVA_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target sentrova_bench sentrova_frame_bench sentrova
	@LOG="$(LOG)" LINES="$(LINES)" RUNS="$(RUNS)" PEERS="$(PEERS)" COMPRESSED="$(COMPRESSED)" \
	 NATIVE_BUILD="$(NATIVE_BUILD)" bench/run-bench $(BUILD)

# A .deb for /usr; the desktop entry names the prefix, so it is set when configuring.
package: bootstrap
	@cmake -S . -B $(BUILD)-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DSENTROVA_TESTS=OFF -DSENTROVA_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-package -j $(JOBS) --target sentrova
	@cd $(BUILD)-package && cpack -G DEB

clean:
	@rm -rf $(BUILD)
