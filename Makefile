# VARNEK: build, run and test. Every target does its own set-up first.
.PHONY: run test deps build windows fuzz-loader fuzz-gdb fuzz-qemu bench-unpack bench-speed clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

# Runs the program in build/run, a working folder of its own, so that unpacked
# members do not land in the source tree.
run: build
	@mkdir -p build/run && rm -rf build/run/gfx && cp -r gfx build/run/gfx
	@cd build/run && ../release/varnek

# varnek.exe for 64-bit Windows, cross-built with MinGW-w64 into build/windows/.
windows: deps
	@bash scripts/windows-build.sh

test: deps
	@bash scripts/test.sh

# Fuzzes the loader for FUZZ_SECONDS (default 600); FUZZ_ARGS go to libFuzzer,
# for instance FUZZ_ARGS=-jobs=4. Failing inputs are kept in build/fuzz/artifacts/.
FUZZ_SECONDS ?= 600
fuzz-loader: deps
	@bash fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_ARGS)

# Fuzzes the GDB stub's packet reader and request handling for FUZZ_SECONDS, the
# same way.
fuzz-gdb: deps
	@bash fuzz/gdb_run.sh $(FUZZ_SECONDS) $(FUZZ_ARGS)

# Differential fuzzing of the interpreter against qemu-mipsel: SEEDS seeds from
# FIRST on, LENGTH instructions each. Mismatching images go to build/fuzz/qemu/.
SEEDS ?= 10000
FIRST ?= 1
LENGTH ?= 300
fuzz-qemu: build
	@bash scripts/fuzz-qemu.sh $(FIRST) $(SEEDS) $(JOBS) $(LENGTH)

# Unpacks a generated 256 MiB container and copies it with cp in the same run;
# prints both times and their ratio. The files live in build/bench-unpack/ while
# it runs.
bench-unpack: build
	@build/release/bench/unpack_bench build/bench-unpack

# The speed benchmark, not part of `make test`: every guest kernel in the interpreter,
# under qemu-mipsel and natively, in one table. All of it runs on host CPU
# BENCH_CPU (default: the last one); BENCH_ARGS go to bench/speed.py, for instance
# BENCH_ARGS="--runs 9 --insns 2e8".
BENCH_CPU ?= $(shell echo $$(( $$(nproc 2>/dev/null || echo 1) - 1 )))
bench-speed: build
	@python3 bench/speed.py --build build/release --cpu $(BENCH_CPU) $(BENCH_ARGS)

clean:
	rm -rf build
