#!/bin/sh
# wine-session.sh start|stop LOADER PREFIX: makes the prefix and keeps one wineserver running for
# the whole test run, so that each test does not pay for a server start; stop ends it.
set -e
export WINELOADER="$2" WINEPREFIX="$3" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  start)
    # A server left from listing the tests would linger only seconds: replace it with one that
    # stays a minute after the last Wine program of the run.
    wineserver -k 2>/dev/null || true
    timeout 60 wineserver -w || true
    wineserver -p 60 </dev/null >/dev/null 2>&1
    # Services started here outlive this script: they must not hold the test runner's pipes.
    "$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
esac
