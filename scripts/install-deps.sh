#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, and says which.
# Does nothing when all are there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libmd-dev nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libwayland-dev libgl-dev qt6-wayland weston wl-clipboard
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 wine32:i386 fonts-wine fonts-urw-base35
  xvfb xauth openbox xdotool xclip x11-utils imagemagick librsvg2-bin
  fonts-dejavu-core fonts-liberation2 fonts-dejavu-extra desktop-file-utils libx11-dev
  iproute2 util-linux ethtool dpkg-dev fakeroot file binutils
  scdoc gzip man-db lintian
)
# The fuzz targets: libFuzzer comes with Debian's clang.
fuzz_packages=(clang)
packages+=("${fuzz_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  # Installed also where the kernel refuses 32-bit programs: the tests find out for themselves.
  echo "install-deps: adding the i386 architecture for 32-bit Wine"
  "${sudo[@]}" dpkg --add-architecture i386
fi
# Another package manager at work (an unattended upgrade, say) is waited for, not failed on.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${wait_lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
