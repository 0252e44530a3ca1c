# make run   release build, then starts Umkodier in this terminal
# make test  debug build with AddressSanitizer and UBSan, then every test
# make bench release build, then every benchmark with its figures

JOBS ?= $(shell nproc)
CMAKE_GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all release debug run test bench deps clean

all: release

deps:
	@sh .ci/deps.sh

build/release/CMakeCache.txt:
	cmake -S . -B build/release -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DUMK_TESTS=OFF

build/debug/CMakeCache.txt:
	cmake -S . -B build/debug -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DUMK_SANITIZE=ON -DUMK_BENCH=OFF

release: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

debug: deps build/debug/CMakeCache.txt
	cmake --build build/debug -j $(JOBS)

run: release
	@if [ -x build/release/bin/Umkodier ]; then build/release/bin/Umkodier; else echo "Umkodier is not built yet"; fi

test: debug
	cd build/debug && ctest --output-on-failure -j $(JOBS)

bench: release
	@sh bench/run_all.sh build/release/bin

clean:
	rm -rf build
