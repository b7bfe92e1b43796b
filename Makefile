# VARNEK: build, run and test. Each command installs the Debian packages it needs
# first (scripts/deps.sh); `make` alone lists the commands and installs nothing.
.PHONY: help deps build run test windows fuzz-loader fuzz-gdb fuzz-qemu bench-unpack \
	bench-speed bench-reverse bench-services clean

# Parallel jobs of every build and test stage.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export JOBS

help:
	@echo "make run           set up, build and start the program (in build/run/)"
	@echo "make build         set up and build the program and varnek-run (build/release/)"
	@echo "make test          set up, build and run every test"
	@echo "make windows       set up and cross-build build/windows/varnek.exe"
	@echo "make fuzz-loader   fuzz the loader with libFuzzer for FUZZ_SECONDS (600)"
	@echo "make fuzz-gdb      fuzz the GDB stub's packet handling for FUZZ_SECONDS (600)"
	@echo "make fuzz-qemu     the interpreter against qemu-mipsel: SEEDS from FIRST, LENGTH each"
	@echo "make bench-unpack  unpack a generated 256 MiB container against cp"
	@echo "make bench-speed   both engines' speed against qemu-mipsel and native code"
	@echo "make bench-reverse the GDB stub with and without --reverse, and going back"
	@echo "make bench-services 100,000 calls of a PSP system service in both engines"
	@echo "make deps          install the packages of every command"
	@echo "make clean         remove build/"
	@echo "Variables: JOBS (default: all CPUs), FUZZ_SECONDS, FUZZ_ARGS, SEEDS, FIRST, LENGTH,"
	@echo "  BENCH_CPU, BENCH_ARGS, VARNEK_FIXTURES_DIR, VARNEK_CI, E2E_SCENARIOS (see README.md)"

deps:
	@bash scripts/deps.sh all

# release TESTS,BENCH[,TARGETS]: configures build/release, optimised, with or without
# the test and benchmark programs, and builds TARGETS (default all).
release = cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	-DVARNEK_TESTS=$(1) -DVARNEK_BENCH=$(2) >/dev/null && \
	cmake --build build/release -j $(JOBS) $(if $(3),--target $(3))

build:
	@bash scripts/deps.sh run
	@$(call release,OFF,OFF)

# Runs the program in build/run, a working folder of its own, so that unpacked
# members do not land in the source tree.
run: build
	@mkdir -p build/run && rm -rf build/run/gfx && cp -r gfx build/run/gfx
	@cd build/run && ../release/varnek

# varnek.exe for 64-bit Windows, cross-built with MinGW-w64 into build/windows/.
windows:
	@bash scripts/deps.sh windows
	@bash scripts/windows-build.sh

test:
	@bash scripts/deps.sh test
	@bash scripts/test.sh

# Fuzzes the loader for FUZZ_SECONDS (default 600); FUZZ_ARGS go to libFuzzer,
# for instance FUZZ_ARGS=-jobs=4. Failing inputs are kept in build/fuzz/artifacts/.
FUZZ_SECONDS ?= 600
fuzz-loader:
	@bash scripts/deps.sh fuzz
	@bash fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_ARGS)

# Fuzzes the GDB stub's packet reader and request handling for FUZZ_SECONDS, the
# same way.
fuzz-gdb:
	@bash scripts/deps.sh fuzz
	@bash fuzz/gdb_run.sh $(FUZZ_SECONDS) $(FUZZ_ARGS)

# Differential fuzzing of the interpreter against qemu-mipsel: SEEDS seeds from
# FIRST on, LENGTH instructions each. Mismatching images go to build/fuzz/qemu/.
SEEDS ?= 10000
FIRST ?= 1
LENGTH ?= 300
fuzz-qemu:
	@bash scripts/deps.sh fuzz-qemu
	@$(call release,ON,ON,qemu_fuzz)
	@bash scripts/fuzz-qemu.sh $(FIRST) $(SEEDS) $(JOBS) $(LENGTH)

# Unpacks a generated 256 MiB container and copies it with cp in the same run;
# prints both times and their ratio. The files live in build/bench-unpack/ while
# it runs.
bench-unpack:
	@bash scripts/deps.sh run
	@$(call release,OFF,ON,unpack_bench)
	@build/release/bench/unpack_bench build/bench-unpack

# 100,000 calls of a system service that does not block, in each engine, against the
# 50 ms they should stay well under.
bench-services:
	@bash scripts/deps.sh run
	@$(call release,OFF,ON,service_calls)
	@build/release/bench/service_calls

# The speed benchmark, not part of `make test`: every guest kernel in the interpreter,
# under qemu-mipsel and natively, in one table; it fails when a speed target is not
# met. All of it runs on host CPU BENCH_CPU (default: the last one); BENCH_ARGS go
# to bench/speed.py, for instance BENCH_ARGS="--runs 9 --insns 2e8".
BENCH_CPU ?= $(shell echo $$(( $$(nproc 2>/dev/null || echo 1) - 1 )))
bench-speed:
	@bash scripts/deps.sh bench
	@$(call release,ON,ON)
	@python3 bench/speed.py --build build/release --cpu $(BENCH_CPU) $(BENCH_ARGS)

# The GDB stub's forward speed with and without --reverse, a `bs` after 10^8
# instructions, and GDB's reverse commands timed inside gdb-multiarch.
bench-reverse:
	@bash scripts/deps.sh bench-reverse
	@$(call release,ON,ON)
	@python3 bench/reverse.py --build build/release

clean:
	rm -rf build
