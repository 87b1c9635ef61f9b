#!/bin/sh
# One run of a test program under Wine (the GoogleTest cases' emulator): made once more, and said
# so, when it ended with exit 1 and nothing on either stream, which only Wine's start of it causes
# now and then (no usable standard handles). The console tests do the same for the tool.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
code=$?
if [ "$code" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "exit 1 without a word under Wine; run again"
  "$@" >"$out" 2>"$err"
  code=$?
fi
cat "$out"
cat "$err" >&2
exit "$code"
