#!/usr/bin/env bash
# Start-up and peak memory of GetMyTARNIK_ID.exe against a minimal Win32 window program, both
# under Wine on a private display, for each Windows build this machine can run. Uses what
# `make bench` built; builds nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
status=0
for build in win32:/usr/lib/wine/wine win64:/usr/lib/wine/wine64; do
  name=${build%%:*} loader=${build#*:}
  echo "-- $name"
  python3 bench/win32/startup.py --build "build/$name" --loader "$loader" "$@" || status=1
done
exit $status
