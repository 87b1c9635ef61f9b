# A thin wrapper over the CMake presets; every target installs what it needs first.
.PHONY: all deps build build-linux build-win32 build-win64 test test-linux test-win32 test-win64 run bench package clean

all: build

deps:
	@./scripts/install-deps.sh

build: build-linux build-win32 build-win64

build-linux build-win32 build-win64: build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*

# Every suite runs, also after one fails; the run fails if any did.
test: build
	@status=0; for preset in linux win32 win64; do ctest --preset $$preset || status=1; done; exit $$status

test-linux test-win32 test-win64: test-%: build-%
	ctest --preset $*

run: build-linux
	@./scripts/run.sh

bench: build
	@./bench/run.sh

package: build-linux
	@cd build/linux && cpack -G DEB

clean:
	rm -rf build
