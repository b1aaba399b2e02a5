# The two front doors. Both install what is missing, configure and build.
#   make test   sanitizer build, every test program through CTest
#   make run    release build, then the main job
# Also: make bench (build and run the benchmarks), make bench-check (build them, run each
# once), make fuzz (clang, libFuzzer targets), make test-tsan (ThreadSanitizer build, the
# platform, sim, driver and e2e tests).
# make help lists them all.

JOBS    ?= $(shell nproc)
BUILD   ?= build
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: help test test-tsan run bench bench-check fuzz setup clean goldens

# The AddressSanitizer build is clang's: it compiles the instrumented tree in
# half the time g++ takes, and its checks are g++'s and more. g++ builds the
# Release tree (make run, make bench) and the ThreadSanitizer tree, so both
# compilers' warnings stay clean. The sanitizer build leaves the benchmarks
# out: they are measured in Release.
ASAN_CONFIG := $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_BENCH=OFF
RELEASE_CONFIG := $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
# CI's Release step (bench-check) is clang's, in a folder of its own: from a
# cold tree on two cores clang compiled the benchmarks and what they link in
# two thirds of g++'s time (137 s against 216), at the same Release level
# (-O3; clang's -O2 gained less than the runs' spread). The benchmarks'
# figures come from g++'s build/release (make bench), which this leaves
# alone; there g++ still compiles bench/ with its warnings.
BENCH_CHECK_CONFIG := $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF

# The host keeps its machine's registry and the demo's WAV files here between runs.
RUN_STATE ?= $(BUILD)/host-state

help:
	@echo "make run [ARGS=\"...\"]  set-up, Release build, then tools/orvhost (the headset host) with ARGS; without"
	@echo "                        ARGS the driver demo, then the control panel (its window on \$$DISPLAY, else"
	@echo "                        its picture); the registry, the WAV files and the picture stay in $(RUN_STATE)"
	@echo "make test              set-up, clang AddressSanitizer + UBSan build in $(BUILD)/asan, every test program through"
	@echo "                        CTest (label program: each program whole, in shards; ctest -R NAME runs one test)"
	@echo "make test-tsan         g++ ThreadSanitizer build in $(BUILD)/tsan; TSAN_AREAS='driver|e2e' picks areas of tests/"
	@echo "make bench             Release build in $(BUILD)/release, then every Google Benchmark program"
	@echo "make bench-check       clang Release build of the benchmarks in $(BUILD)/bench-check, each run once briefly"
	@echo "                        through CTest (CI)"
	@echo "make fuzz              clang build of the libFuzzer targets in $(BUILD)/fuzz"
	@echo "make goldens           remake the golden pictures of the skin controls and panel roads (tests/e2e/*/goldens) for review"
	@echo "make setup             install the missing Debian packages (scripts/packages.d/*.txt)"
	@echo "make clean             remove $(BUILD)/"
	@echo "Variables: JOBS (parallel jobs, default nproc), BUILD (build folder, default build)"

setup:
	@scripts/setup

test: setup
	@cmake -S . -B $(BUILD)/asan $(ASAN_CONFIG) >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)
	@cd $(BUILD)/asan && ORV_TEST_PROGRAMS_ONLY=1 ctest --output-on-failure -j $(JOBS) -L program

# The folders of tests/ that test-tsan builds and runs (only those are in
# build/tsan); CI may choose fewer.
TSAN_AREAS ?= platform|sim|driver|e2e

# g++'s ThreadSanitizer: on a loaded machine clang's runtime missed the race
# probe's unguarded counter in a fifth of the runs, even probing eight times;
# g++'s missed it in none of eighty.
test-tsan: setup
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_GEN) -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
		-DCMAKE_BUILD_TYPE=Debug -DORV_TSAN=ON -DORV_BENCH=OFF \
		"-DORV_TEST_AREAS=$(subst |,;,$(TSAN_AREAS))" >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target orv_tests
	@cd $(BUILD)/tsan && TSAN_OPTIONS="second_deadlock_stack=1 $(TSAN_OPTIONS)" \
		ORV_TEST_PROGRAMS_ONLY=1 ctest --output-on-failure -j $(JOBS) -L program

# The golden pictures are made by this build, then reviewed and committed.
goldens: setup
	@cmake -S . -B $(BUILD)/asan $(ASAN_CONFIG) >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS) --target e2e_skin_controls_tests e2e_panel_road_tests
	@cd $(BUILD)/asan/tests/e2e/skin_controls && ORV_REMAKE_GOLDENS=1 ./e2e_skin_controls_tests --gtest_filter=-GoldenSelfCheck.*
	@cd $(BUILD)/asan/tests/e2e/panel_road && ORV_REMAKE_GOLDENS=1 ./e2e_panel_road_tests

run: setup
	@cmake -S . -B $(BUILD)/release $(RELEASE_CONFIG) >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS) --target orvhost
	@$(BUILD)/release/tools/orvhost/orvhost --state $(RUN_STATE) $(ARGS)

bench: setup
	@cmake -S . -B $(BUILD)/release $(RELEASE_CONFIG) >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)
	@cmake --build $(BUILD)/release --target run_benchmarks

# Only the benchmarks and what they link (the orv_benchmarks target): not the
# host and demo programs, nor the test libraries no benchmark links.
bench-check: setup
	@cmake -S . -B $(BUILD)/bench-check $(BENCH_CHECK_CONFIG) >/dev/null
	@cmake --build $(BUILD)/bench-check -j $(JOBS) --target orv_benchmarks
	@cd $(BUILD)/bench-check && ctest --output-on-failure -j $(JOBS) -L bench

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD)
