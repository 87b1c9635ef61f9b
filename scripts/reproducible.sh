#!/usr/bin/env bash
# make reproducible: builds the current commit twice with `make dist`, each from a clean clone in
# a folder of its own (other name, other depth), one after the other, with another time zone,
# locale and umask, and compares the downloads, the Windows programs and the Node addons byte for byte. A
# difference is explained by diffoscope when it is installed. Changes not committed are not
# built: commit first. The keys of the environment are left out: what must be the same is the
# unsigned downloads (a signature is a step on top, with a time of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnik-reproducible.XXXXXX")
first=$work/one/get-my-tarnik-id
second=$work/two/deeper/elsewhere
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "reproducible: changes not committed are left out; building $commit"
fi

unset_keys=()
for key in AUTHENTICODE_CERT AUTHENTICODE_KEY AUTHENTICODE_PKCS12 AUTHENTICODE_PASSWORD_FILE AUTHENTICODE_TIMESTAMP_URL \
    SIGNING_KEY SIGNING_PASSPHRASE_FILE; do
  unset_keys+=(-u "$key")
done

build() { # build FOLDER TZ LOCALE UMASK
  local folder=$1
  git clone -q --no-checkout "$PWD" "$folder"
  git -C "$folder" checkout -q --detach "$commit"
  echo "reproducible: make dist in $folder ($(date -u +%H:%M:%S) UTC, TZ=$2 LC_ALL=$3, LANG unset, umask $4)"
  (cd "$folder" && umask "$4" && env -u SOURCE_DATE_EPOCH -u LANG -u LANGUAGE "${unset_keys[@]}" TZ="$2" LC_ALL="$3" \
    make dist >"$folder.log" 2>&1) || {
    tail -20 "$folder.log"; echo "reproducible: the build in $folder failed (log: $folder.log)"; exit 1; }
}

start=$(date +%s)
build "$first" UTC C.UTF-8 022
build "$second" Asia/Vladivostok C 002

status=0
compared=0
cd "$first"
for f in $(find build/dist -type f | sort) build/win*/GetMyTARNIK_ID.exe build/win*/tarnik-hwid.exe \
    build/win*/tarnik-hwid.dll build/win*/libtarnik-hwid.dll.a build/*/node/prebuilds/*/tarnik-hwid.node; do
  compared=$((compared + 1))
  if ! cmp -s "$f" "$second/$f"; then
    status=1
    echo "reproducible: $f differs"
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$work/$(basename "$f").diff" "$f" "$second/$f" >/dev/null 2>&1 || true
      head -40 "$work/$(basename "$f").diff"
    fi
  fi
done
echo "reproducible: $compared files compared, in $(( $(date +%s) - start )) s"
cat build/dist/SHA256SUMS
if [[ $status -eq 0 ]]; then
  echo "reproducible: both builds of $commit are the same, byte for byte"
  rm -rf "$work"
else
  echo "reproducible: the builds differ; both are kept in $work"
fi
exit $status
