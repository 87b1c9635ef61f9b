#!/usr/bin/env bash
# Runs every benchmark against the builds in build/linux, build/win32 and build/win64.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for part in bench/identifier/run.sh bench/win32/run.sh bench/qt/run.sh bench/holder/run.sh bench/fleet/run.sh bench/node/run.sh; do
  if [[ -x $part ]]; then
    echo "== $(dirname "$part")"
    "$part" || status=1
  fi
done
exit $status
