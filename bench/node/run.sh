#!/usr/bin/env bash
# The npm package's get() beside the library's C call (target: at most 1.10), and beside what a
# Node developer does today, starting the console tool for each call (the ratio).
set -euo pipefail
cd "$(dirname "$0")/../.."
[[ -f build/linux/node/prebuilds/linux-x64/tarnik-hwid.node ]] || {
  echo "node: not measured: no Node addon in build/linux (npm missing?)"; exit 0; }
exec python3 bench/node/node.py build/linux
