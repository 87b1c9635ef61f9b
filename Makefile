# A thin wrapper over the CMake presets; every target installs what it needs first.
.PHONY: all deps build build-linux build-win32 build-win64 build-sanitize test test-linux test-win32 test-win64 test-sanitize run bench package clean

all: build

deps:
	@./scripts/install-deps.sh

build: build-linux build-win32 build-win64

build-linux build-win32 build-win64 build-sanitize: build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*

# Every suite runs, also after one fails; the run fails if any did. `sanitize` is the core, the
# console tool and their tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build build-sanitize
	@status=0; for preset in linux sanitize win32 win64; do ctest --preset $$preset || status=1; done; exit $$status

test-linux test-win32 test-win64 test-sanitize: test-%: build-%
	ctest --preset $*

run: build-linux
	@./scripts/run.sh

bench: build
	@./bench/run.sh

package: build-linux
	@cd build/linux && cpack -G DEB

clean:
	rm -rf build
