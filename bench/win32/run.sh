#!/usr/bin/env bash
# Start-up and peak memory of GetMyTARNIK_ID.exe against a minimal Win32 window program, both
# under Wine on a private display. Uses what `make bench` built; builds nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 bench/win32/startup.py --build "${TARNIK_WIN32_BUILD:-build/win32}" "$@"
