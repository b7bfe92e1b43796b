# VARNEK: build, run and test. Every target does its own set-up first.
.PHONY: run test deps build windows clean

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

clean:
	rm -rf build
