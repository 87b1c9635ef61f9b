#!/bin/sh
# wine-run.sh LOADER PREFIX PROGRAM [ARGS...]: runs a Windows program under the given Wine loader
# (32- or 64-bit) in the build's own prefix, quietly and without the Mono/Gecko installers.
loader="$1"
export WINEPREFIX="$2"
shift 2
export WINELOADER="$loader"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$loader" "$@"
