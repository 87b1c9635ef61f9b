#!/usr/bin/env bash
# GetHWID against the four platform queries alone: composition, hex and MD5 should be nearly free.
# Then what comparing with a record and warning add on top of GetHWID: well under a millisecond.
# The library's tarnik_hwid_get beside them (at most 1.10 of the queries too), and what a program's
# first HWID through the library costs: loading it, finding the function, the first call.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/linux/bench/identifier/bench_identifier
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Interleaved repetitions, so that a busy moment of the machine hits both alike.
"$bin" --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
rows = {b["run_name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
queries, hwid = rows["BM_PlatformQueries"], rows["BM_GetHWID"]
ratio = hwid / queries
print("GetHWID %.2f us, the queries alone %.2f us: ratio %.3f (target <= 1.10)%s"
      % (hwid / 1000, queries / 1000, ratio, "" if ratio <= 1.10 else "  ABOVE TARGET"))
library = rows["BM_LibraryGet"]
print("tarnik_hwid_get (libtarnik-hwid.so.1) %.2f us: ratio %.3f to the queries (target <= 1.10)%s"
      % (library / 1000, library / queries, "" if library / queries <= 1.10 else "  ABOVE TARGET"))
alone, with_hwid = rows["BM_CompareAndWarnOnly"], rows["BM_GetHWIDCompareAndWarn"]
print("Comparing with a record and warning: %.2f us alone, %.2f us on top of GetHWID (target < 1000 us)%s"
      % (alone / 1000, (with_hwid - hwid) / 1000, "" if max(alone, with_hwid - hwid) < 1e6 else "  ABOVE TARGET"))
PY
# Fresh processes, the median of each step.
load=build/linux/bench/identifier/bench_library_load
for _ in $(seq 21); do "$load" build/linux/libtarnik-hwid.so.1; done | python3 -c '
import statistics, sys
runs = [list(map(float, line.split())) for line in sys.stdin]
load, find, first, second = (statistics.median(column) for column in zip(*runs))
print("The library in a fresh process (median of %d): dlopen %.0f us, dlsym %.1f us, first call %.0f us, "
      "second call %.0f us" % (len(runs), load, find, first, second))'
