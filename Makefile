# kavro: the two commands (make demo, make test) and their helpers.
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench check-sanitize fuzz hostile clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@ninja -C $(BUILD) -j $(JOBS)

# The suite, then the same suite under the sanitizers.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory check-sanitize

demo: build
	@scripts/demo $(BUILD)

bench: build
	@scripts/bench $(BUILD)

# An undefined-behaviour report fails its test instead of scrolling past
# unseen in one that passes.
check-sanitize: deps
	@cmake -S . -B $(ASAN) -G Ninja -DKV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@ninja -C $(ASAN) -j $(JOBS)
	@cd $(ASAN) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp ctest --output-on-failure -j $(JOBS)

# Open-ended fuzzing, outside make test: every target FUZZ_SECONDS each.
FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ) $(JOBS)

# The hostile guests under the sanitizer build, outside make test: every
# guest HOSTILE_OPS operations for each of HOSTILE_SEEDS (scripts/hostile).
hostile: deps
	@cmake -S . -B $(ASAN) -G Ninja -DKV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@ninja -C $(ASAN) -j $(JOBS) kavro guests
	@scripts/hostile $(ASAN)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
