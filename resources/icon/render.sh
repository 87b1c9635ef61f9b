#!/usr/bin/env bash
# Renders tarnik-id.svg into png/tarnik-id-<N>.png and builds tarnik-id.ico from them.
# The results are committed, so builds never run this: run it after editing the SVG.
# Needs rsvg-convert (Debian: librsvg2-bin) and python3.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

png_sizes=(16 24 32 48 64 128 256)
ico_sizes=(16 24 32 48 256)

if ! command -v rsvg-convert >/dev/null; then
  echo "render.sh: rsvg-convert not found; install the Debian package librsvg2-bin" >&2
  exit 1
fi
python=$(command -v python3 || true)
[[ -n $python ]] || python=/usr/bin/python3
if [[ ! -x $python ]]; then
  echo "render.sh: python3 not found" >&2
  exit 1
fi

mkdir -p png
pngs=()
for n in "${png_sizes[@]}"; do
  rsvg-convert --width "$n" --height "$n" --format png --output "png/tarnik-id-$n.png" tarnik-id.svg
  pngs+=("png/tarnik-id-$n.png")
done
"$python" make_ico.py --check-png "${pngs[@]}"

ico_inputs=()
for n in "${ico_sizes[@]}"; do ico_inputs+=("png/tarnik-id-$n.png"); done
"$python" make_ico.py tarnik-id.ico "${ico_inputs[@]}"
"$python" make_ico.py --verify tarnik-id.ico "${ico_sizes[@]}"
