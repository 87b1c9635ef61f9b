#!/usr/bin/env bash
# Starts the product: the window where a display can be opened, otherwise the HWID on the console.
set -u
cd "$(dirname "$0")/.."
app=build/linux/get-my-tarnik-id
cli=build/linux/tarnik-hwid
if [[ -x $app ]]; then
  "$app"
  status=$?
  # 3 is the window program's "no display could be opened"; it has said what it tried. Any
  # other failure is the window's own, and the console tool would hide it.
  [[ $status -eq 3 ]] || exit $status
  echo "No window could be opened on this machine, so here is the HWID from the console tool:"
else
  echo "The window program is not built, so here is the HWID from the console tool:"
fi
exec "$cli"
