# A thin wrapper over the CMake presets; every target installs what it needs first, from the
# package lists in scripts/packages/ (one for each purpose), and builds only what it uses.
.PHONY: all build build-linux build-win32 build-win64 build-sanitize build-arm64 test test-linux test-win32 test-win64 \
	test-sanitize test-arm64 run bench fuzz package dist reproducible install-check clean

all: build

# The purposes each target installs packages for (scripts/packages/PURPOSE.txt).
NEEDS_run := run
NEEDS_test := run test packaging windows wine emulator arm64
NEEDS_bench := $(NEEDS_test) bench
NEEDS_package := run packaging
NEEDS_dist := $(NEEDS_package) windows arm64
NEEDS_install-check := run test packaging install-check
NEEDS_fuzz := run test fuzz

# The tests and the benchmarks are built only for the targets that run them: `make run` needs
# neither their packages nor their build time.
TESTS := OFF
BENCH := OFF
test test-linux test-win32 test-win64 test-sanitize test-arm64: TESTS := ON
test test-linux test-win32 test-win64 test-sanitize test-arm64: NEEDS := $(NEEDS_test)
bench build: TESTS := ON
bench build: BENCH := ON
bench build: NEEDS := $(NEEDS_bench)
run: NEEDS := $(NEEDS_run)
package: NEEDS := $(NEEDS_package)
dist: NEEDS := $(NEEDS_dist)
install-check: NEEDS := $(NEEDS_install-check)
fuzz: NEEDS := $(NEEDS_fuzz)
reproducible: NEEDS := $(NEEDS_dist)
NEEDS ?= $(NEEDS_run)
# The Node package's addon is built where npm is (it brings the Node-API headers), for the linux
# and Windows presets; `make run` leaves it out, needing neither npm nor the registry.
NODE := AUTO
run: NODE := OFF
NODE_PRESETS := linux win32 win64
# The 64-bit ARM build needs its cross compiler and :arm64 libraries whatever asks for it.
build-arm64: NEEDS += arm64

build: build-linux build-win32 build-win64

build-linux build-win32 build-win64 build-sanitize build-arm64: build-%:
	@./scripts/install-deps.sh $(NEEDS)
	@cmake --preset $* -DTARNIK_TESTS=$(TESTS) -DTARNIK_BENCH=$(BENCH) $(if $(filter $*,$(NODE_PRESETS)),-DTARNIK_NODE=$(NODE)) >/dev/null
	@cmake --build --preset $*

# Every suite runs, also after one fails; the run fails if any did (scripts/test.sh: the guest's
# suite runs beside the others, and the sanitize build beside its start). `sanitize` is the core,
# the console tool and their tests again, under AddressSanitizer and UndefinedBehaviorSanitizer;
# `arm64` the core, the console tool and the library cross-built for 64-bit ARM, tested under
# qemu-user (its records are compared with the linux build's).
test: build-linux build-win32 build-win64 build-arm64
	@./scripts/test.sh $(MAKE) --no-print-directory build-sanitize TESTS=ON

test-linux test-win32 test-win64 test-sanitize test-arm64: test-%: build-%
	ctest --preset $*

run: build-linux
	@./scripts/run.sh

bench: build
	@./bench/run.sh

# The record reader's fuzz target (clang, libFuzzer) for FUZZ_SECONDS; the seeds are in the tree,
# what it finds on the way in build/fuzz/corpus. `make test` replays the seeds under the sanitizers.
FUZZ_SECONDS ?= 300
fuzz:
	@./scripts/install-deps.sh $(NEEDS)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@mkdir -p build/fuzz/corpus/record
	build/fuzz/record_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=10 \
	  -dict=tests/fuzz/record.dict -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	  build/fuzz/corpus/record tests/fuzz/record

package: build-linux
	@cd build/linux && umask 022 && cpack -G DEB

# The downloads in build/dist: the .deb files of the Linux build and of the 64-bit ARM build
# (arm64: the console tool and the library), a zip with a folder for each of these Windows
# builds, a read-me for Windows users, and SHA256SUMS. Signed with the owners' keys when they are
# named (see scripts/sign.py): AUTHENTICODE_CERT and AUTHENTICODE_KEY (or AUTHENTICODE_PKCS12)
# sign the Windows programs in the zip, SIGNING_KEY signs SHA256SUMS and the apt repository in
# build/dist/apt; without them, one line says what is not signed. They are made in a fresh folder
# that replaces build/dist only once everything is made and verified (SHA256SUMS, each signature).
DIST_WINDOWS := win32 win64

dist: build-linux build-arm64 $(addprefix build-,$(DIST_WINDOWS))
	@./scripts/dist.py build/dist build/linux --arm64 build/arm64 $(addprefix build/,$(DIST_WINDOWS))

# This commit built twice with `make dist`, from clean clones in two folders: the same bytes.
reproducible:
	@./scripts/install-deps.sh $(NEEDS)
	@./scripts/reproducible.sh

# Both packages installed with apt in a clean Debian root, as users install them, and purged.
install-check: package
	@./scripts/install-deps.sh $(NEEDS)
	@./tests/packaging/install_check.py build/linux

clean:
	rm -rf build
