# A thin wrapper over the CMake presets; every target installs what it needs first.
.PHONY: all deps build build-linux build-win32 build-win64 build-sanitize test test-linux test-win32 test-win64 \
	test-sanitize run bench fuzz package dist reproducible clean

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

# The record reader's fuzz target (clang, libFuzzer) for FUZZ_SECONDS; the seeds are in the tree,
# what it finds on the way in build/fuzz/corpus. `make test` replays the seeds under the sanitizers.
FUZZ_SECONDS ?= 300
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@mkdir -p build/fuzz/corpus/record
	build/fuzz/record_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=10 \
	  -dict=tests/fuzz/record.dict -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	  build/fuzz/corpus/record tests/fuzz/record

package: build-linux
	@cd build/linux && umask 022 && cpack -G DEB

# The downloads in build/dist: the .deb, a zip with a folder for each of these Windows builds, a
# read-me for Windows users, and SHA256SUMS.
DIST_WINDOWS := win32 win64

dist: build-linux $(addprefix build-,$(DIST_WINDOWS))
	@./scripts/dist.py build/dist build/linux $(addprefix build/,$(DIST_WINDOWS))
	@cd build/dist && sha256sum -c --quiet SHA256SUMS

# This commit built twice with `make dist`, from clean clones in two folders: the same bytes.
reproducible: deps
	@./scripts/reproducible.sh

clean:
	rm -rf build
