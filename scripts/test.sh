#!/bin/sh
# make test's suites, after the builds but the sanitize one, which is the command given (its
# suite waits for it): each suite runs, also after one fails; the run fails if any did. Where the
# 32-bit programs run in the QEMU guest (this machine refuses them), that suite runs beside the
# others: the guest gets all processors but one (on this 2-core machine one, on which it is hardly
# slower than on two; TARNIK_GUEST_CPUS says otherwise), the sanitize build and the others the one
# left. Its output follows theirs. Where only the tests that need an adapter to lend run in the
# guest (this machine has none), the guest runs them beside the other suites, and the win32 suite
# comes last, here, once the guest is done.
cd "$(dirname "$0")/.." || exit 1
status=0
# Each suite's results as JUnit, for the one summary at the end (scripts/test_summary.py).
results=$PWD/build/test-results
rm -rf "$results" && mkdir -p "$results"
guest=
presets="linux sanitize arm64 win32 win64"
asked=$presets
log=build/win32/Testing/beside.log
win32_after_guest=
if grep -q win32_guest build/win32/tests/CTestTestfile.cmake 2>/dev/null && [ "$(nproc)" -ge 2 ]; then
  cpus=$(( $(nproc) - 1 ))
  [ "$cpus" -gt 2 ] && cpus=2
  cpus=${TARNIK_GUEST_CPUS:-$cpus}
  mkdir -p build/win32/Testing
  if grep -q '"scope": "spare-adapter"' build/win32/guest/config.json 2>/dev/null; then
    echo "win32: the tests that need an adapter to lend run in the QEMU guest beside the other suites"
    TARNIK_GUEST_CPUS=$cpus ctest --preset win32 -R '^win32_guest$' >"$log" 2>&1 &
    win32_after_guest=1
  else
    echo "win32: its tests run in the QEMU guest beside the other suites; their output comes after theirs"
    TARNIK_GUEST_CPUS=$cpus ctest --preset win32 --output-junit "$results/win32.xml" >"$log" 2>&1 &
  fi
  guest=$!
  presets="linux sanitize arm64 win64"
fi
"$@" || { status=1; echo "the sanitize build failed: its suite does not run"; presets=$(echo $presets | sed 's/sanitize//'); }
for preset in $presets; do
  ctest --preset "$preset" --output-junit "$results/$preset.xml" || status=1
done
if [ -n "$guest" ]; then
  echo "win32: waiting for the guest's suite"
  wait "$guest" || status=1
  cat "$log"
fi
if [ -n "$win32_after_guest" ]; then
  # The guest's results are there: its fixture is not run again.
  ctest --preset win32 -FS win32_guest --output-junit "$results/win32.xml" || status=1
fi
python3 scripts/test_summary.py "$results" $asked || status=1
exit $status
