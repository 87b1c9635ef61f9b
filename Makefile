# A thin wrapper over the CMake presets; every target installs what it needs first.
.PHONY: all deps build build-linux build-win32 test test-linux test-win32 run bench package clean

all: build

deps:
	@./scripts/install-deps.sh

build: build-linux build-win32

build-linux: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

build-win32: deps
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32

test: build
	ctest --preset linux
	ctest --preset win32

test-linux: build-linux
	ctest --preset linux

test-win32: build-win32
	ctest --preset win32

run: build-linux
	@./scripts/run.sh

bench: build
	@./bench/run.sh

package: build-linux
	@cd build/linux && cpack -G DEB

clean:
	rm -rf build
