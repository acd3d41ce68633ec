# make bench: a release build of the core library, the program, the benchmark
# program and the plugin that drives the program's window;
# then the collector and the CSV export beside their Python counterparts;
# writes docs/PERFORMANCE.md.  The in-memory figures use a tmpfs that
# bench/run-bench mounts for the run (as root) or /dev/shm.  The convert
# figures are taken idle and under full load (stress-ng).  QUICK=1 takes a
# quicker look: three rounds, fewer sizes.
BENCH_BUILD ?= build-release
QUICK ?=

.PHONY: bench
bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DKORRIMO_TESTS=OFF -DKORRIMO_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korrimo_bench korrimo korrimo_bench_driver korrimo_bench_bare
	KORRIMO_BENCH_QUICK=$(QUICK) bench/run-bench $(BENCH_BUILD)/bench/korrimo_bench docs/PERFORMANCE.md
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korrimo-collect korrimo_collect_floor korrimo_probes
	KORRIMO_COLLECTOR=$(BENCH_BUILD)/korrimo-collect KORRIMO_COLLECT_FLOOR=$(BENCH_BUILD)/bench/korrimo_collect_floor \
	  KORRIMO_COLLECT_PROBES=$(BENCH_BUILD)/bench bench/run-bench bench/collect-bench docs/PERFORMANCE.md
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korrimo-export
	KORRIMO_EXPORTER=$(BENCH_BUILD)/korrimo-export bench/run-bench bench/export-bench docs/PERFORMANCE.md
