#!/usr/bin/env bash
# Starts the product: the window where a display is, otherwise the HWID on the console.
set -u
cd "$(dirname "$0")/.."
app=build/linux/get-my-tarnik-id
if [[ -x $app && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  exec "$app"
fi
if [[ -x $app ]]; then
  echo "No display to open the window on (DISPLAY is not set); the HWID from the console tool:"
fi
exec build/linux/tarnik-hwid
