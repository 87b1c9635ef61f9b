#!/usr/bin/env bash
# The clipboard holder's memory: idle, after a burst of requests and after a flood of them, under
# Xvfb. Uses the programs `make bench` built in build/linux.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 bench/holder/memory.py --build "${TARNIK_BUILD:-build/linux}" "$@"
