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

# The system emulator that runs the 32-bit Windows tests where this machine's kernel refuses 32-bit
# programs (the tests find out by probing): QEMU, busybox for the guest's start-up, and Debian's
# kernel, downloaded (about 71 MB) into build/guest rather than installed, so that this machine's
# /boot and boot loader stay as they are. TARNIK_NO_EMULATOR=1 leaves all of it out.
emulator_packages=(qemu-system-x86 busybox-static e2fsprogs)
emulator_dir=build/guest

emulator_deps() {
  [[ -z ${TARNIK_NO_EMULATOR:-} ]] || return 0
  if [[ -z ${TARNIK_PRETEND_NO_32BIT:-} ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    return 0
  fi
  local p status missing=()
  for p in "${emulator_packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    [[ $status == ii* ]] || missing+=("$p")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "install-deps: installing ${missing[*]} (the emulator for the 32-bit tests)"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q \
      --no-install-recommends "${missing[@]}"
  fi
  local dir kernel
  dir="$(dirname "$0")/../$emulator_dir"
  compgen -G "$dir/linux-image-*.deb" >/dev/null && return 0
  kernel=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
  echo "install-deps: downloading $kernel into $emulator_dir, the kernel of the emulator's guest"
  mkdir -p "$dir"
  (cd "$dir" && apt-get download -q "$kernel")
}
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && { emulator_deps; exit 0; }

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
emulator_deps
