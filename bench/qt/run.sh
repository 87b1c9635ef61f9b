#!/usr/bin/env bash
# Start-up time and peak memory of get-my-tarnik-id against the least Qt 6 window program, each
# from process start until its window is on the screen (and for ours, the HWID on the clipboard),
# under Xvfb with openbox. Uses the programs `make bench` built in build/linux.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 bench/qt/startup.py --build "${TARNIK_BUILD:-build/linux}" "$@"
