# Front door of the build. Everything lands in build/ (asan-build/, bench-build/ for the variants).
JOBS ?= $(shell nproc)
BUILD ?= build
# make install: where the files go (a relative PREFIX is taken from here); DESTDIR stages
# them elsewhere, for packagers.
PREFIX ?= /usr/local

.PHONY: all test asan demo bench install clean soak fuzz

all:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan:
	@cmake -S . -B asan-build -DCMAKE_BUILD_TYPE=Debug -DKESTRAND_SANITIZE=ON >/dev/null
	@cmake --build asan-build -j $(JOBS)
	cd asan-build && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: all
	@bash samples/demo.sh $(BUILD)

bench:
	@cmake -S . -B bench-build -DCMAKE_BUILD_TYPE=Release -DKESTRAND_BENCH=ON >/dev/null
	@cmake --build bench-build -j $(JOBS) --target kestrand_bench
	./bench-build/kestrand_bench $(BENCH_ARGS)

# The multi-process soak: SOAK_WRITERS writers and SOAK_READERS readers (and one process
# removing tables, one copying) on one file for SOAK_SECONDS, a writer killed and started
# again about every SOAK_KILL seconds (0: never); SOAK_ARGS adds options (--dir DIR for
# a run on a disk, --password P, --seed N).
SOAK_SECONDS ?= 180
SOAK_WRITERS ?= 4
SOAK_READERS ?= 2
SOAK_KILL ?= 5
soak: all
	./$(BUILD)/kestrand_soak --seconds $(SOAK_SECONDS) --writers $(SOAK_WRITERS) --readers $(SOAK_READERS) \
	  --kill $(SOAK_KILL) $(SOAK_ARGS)

# make fuzz: the fuzz targets (clang, libFuzzer) in fuzz-build/, each run FUZZ_SECONDS on a
# copy of its seeds in fuzz/corpus/ (fuzz-build/fuzz/make_seeds fuzz/corpus writes them anew).
FUZZ_SECONDS ?= 300
fuzz:
	@cmake -S . -B fuzz-build -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAND_FUZZ=ON >/dev/null
	@cmake --build fuzz-build -j $(JOBS)
	@bash fuzz/run.sh fuzz-build $(FUZZ_SECONDS)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

clean:
	rm -rf build asan-build bench-build fuzz-build
