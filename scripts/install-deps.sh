#!/usr/bin/env bash
# install-deps.sh PURPOSE...: installs the Debian packages that are missing of the lists
# scripts/packages/PURPOSE.txt, in a line or three; apt's own output goes to a log file, whose
# last lines are shown if it fails. Does nothing when all are there. Without root, with sudo
# when the user may use it; otherwise it prints the command for root and changes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lists=$root/scripts/packages
log=$root/build/install-deps.log

[[ $# -gt 0 ]] || { echo "usage: install-deps.sh PURPOSE... (purposes: $(cd "$lists" && ls *.txt | sed 's/\.txt$//' | tr '\n' ' '))" >&2; exit 2; }

# The emulator serves where the 32-bit Wine loader cannot start, and where this machine has no
# physical adapter to lend to the crafted machines (TARNIK_SPARE_ADAPTER): its guest has one. Its
# kernel is a package downloaded into build/guest, not installed.
emulator=0
purposes=()
for purpose in "$@"; do
  if [[ $purpose == emulator ]]; then
    [[ -n ${TARNIK_NO_EMULATOR:-} ]] && continue
    [[ -z ${TARNIK_PRETEND_NO_32BIT:-} && -n ${TARNIK_SPARE_ADAPTER:-} ]] && /usr/lib/wine/wine --version >/dev/null 2>&1 \
      && continue
    emulator=1
  fi
  purposes+=("$purpose")
done
guest_kernel() {
  local dir=$root/build/guest kernel
  [[ $emulator -eq 1 ]] && ! compgen -G "$dir/linux-image-*.deb" >/dev/null || return 0
  kernel=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
  echo "install-deps: downloading $kernel (about 71 MB) into build/guest, the kernel of the emulator's guest"
  mkdir -p "$dir"
  (cd "$dir" && apt-get download -q "$kernel" >>"$log" 2>&1) || { echo "install-deps: the download failed ($log)" >&2; exit 1; }
}
set -- "${purposes[@]}"
[[ $# -gt 0 ]] || exit 0

packages=() why=()
for purpose in "$@"; do
  list=$lists/$purpose.txt
  [[ -f $list ]] || { echo "install-deps: no package list $list" >&2; exit 2; }
  # What the list is for: its first comment line, up to the first "(" or ":".
  why+=("$(sed -n '1s/^# *\([^(:.]*\).*/\1/p' "$list" | sed 's/ *$//')")
  while read -r p; do packages+=("$p"); done < <(sed 's/#.*//' "$list" | tr -s ' \t' '\n\n' | sed '/^$/d')
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

# A package is there when it is installed, or when an installed package provides it, as apt
# counts it (Node.js from its upstream's package carries npm, and conflicts with Debian's).
mapfile -t provided < <(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ { print $2 }' | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sed '/^$/d' | sort -u)
is_provided() { printf '%s\n' "${provided[@]}" | grep -qxF "$1"; }
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || is_provided "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && { guest_kernel; exit 0; }

if [[ $# -eq 1 ]]; then
  reason=${why[0],}
else
  reason="$(echo "$@" | sed 's/ /, /g') (scripts/packages/)"
fi
plural() { [[ $1 -eq 1 ]] && echo "$1 $2" || echo "$1 $2s"; }
# Packages of another architecture (wine32:i386, libmd-dev:arm64): that architecture is added to
# dpkg first, and taken away again if the install fails.
added_archs=()
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || added_archs+=("$arch")
done
apt_install=(apt-get install --no-install-recommends "${missing[@]}")
command_text="apt-get update && ${apt_install[*]}"
for arch in "${added_archs[@]}"; do command_text="dpkg --add-architecture $arch && $command_text"; done

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  # sudo only where this user may use it (it may ask for the password once, here).
  if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || { [[ -t 0 ]] && sudo -v; }; }; then
    sudo=(sudo)
  else
    cat >&2 <<EOF
install-deps: $(plural ${#missing[@]} "Debian package") missing for ${reason}, and
this user can neither install them nor use sudo. Nothing was changed. As root (su -), run:

  $command_text

then run make again.
EOF
    exit 1
  fi
fi

mkdir -p "$(dirname "$log")"
: >"$log"
failed() {
  echo "install-deps: $1; the end of apt's output ($log):" >&2
  tail -n 15 "$log" | sed 's/^/  | /' >&2
  for arch in "${added_archs[@]}"; do
    # Added here for these packages only: taken away again unless something of it got installed.
    "${sudo[@]}" dpkg --remove-architecture "$arch" >>"$log" 2>&1 || true
  done
  exit 1
}
start=$(date +%s)
echo "install-deps: $(plural ${#missing[@]} "Debian package") missing for ${reason}; apt's output goes to $log"
for arch in "${added_archs[@]}"; do
  echo "install-deps: adding the $arch architecture to dpkg for its packages"
  "${sudo[@]}" dpkg --add-architecture "$arch" >>"$log" 2>&1 || failed "dpkg --add-architecture $arch failed"
done
# Another package manager at work (an unattended upgrade, say) is waited for, not failed on.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 -q)
# apt's lists are brought up to date unless they are from the last hours (and again if a
# download fails).
update() { "${apt[@]}" update >>"$log" 2>&1 || failed "apt-get update failed"; }
if [[ ${#added_archs[@]} -gt 0 || -z $(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -360 2>/dev/null) ]]; then
  update
fi
# What apt will do, from its own summary; --assume-no stops it there.
plan=$("${apt[@]}" install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
if [[ $plan == *"Unable to locate package"* ]]; then
  update
  plan=$("${apt[@]}" install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
fi
echo "$plan" >>"$log"
count=$(sed -n 's/.* \([0-9]\+\) newly installed.*/\1/p' <<<"$plan")
size=$(sed -n 's/^Need to get \([^ ]* [kMG]\?B\).*/\1/p' <<<"$plan" | sed 's|/.*||')
disk=$(sed -n 's/^After this operation, \([^ ]* [kMG]\?B\) of additional disk space.*/\1/p' <<<"$plan")
[[ -n $count ]] || failed "apt-get cannot install these packages"
echo "install-deps: installing $(plural "$count" package) (the ${#missing[@]} named and what they need): ${size:-0 B} to download, ${disk:-no more} on disk"
install() { "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; }
if ! install; then
  tail -n 30 "$log" | grep -q '^E: Failed to fetch' || failed "apt-get install failed"
  update
  install || failed "apt-get install failed"
fi
for p in "${missing[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || failed "$p is still not installed"
done
echo "install-deps: done in $(( $(date +%s) - start )) s"
guest_kernel
