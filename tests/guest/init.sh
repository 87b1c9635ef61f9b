#!/bin/busybox sh
# The guest's first process: modules, this machine's root read-only under a writable overlay in
# memory, the build folder and the prefix image at their own paths, then the plan; then power off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules/order); do insmod /modules/$m.ko; done
for word in $(cat /proc/cmdline); do
  case $word in tarnik.*=*) key=${word%%=*}; eval "${key#tarnik.}='${word#*=}'";; esac
done
fail() { echo "guest: $*"; poweroff -f; }
mount -t 9p -o ro,trans=virtio,version=9p2000.L,cache=loose,msize=512000 root /lower || fail "no root share"
mount -t tmpfs -o mode=0755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /merged || fail "no overlay"
# The new root is made of the merged tree's top folders, bound one by one: the host's /proc, /sys
# and /dev sit on other devices whose inode numbers collide over 9p (the remedy, multidevs=remap,
# gives numbers too large for 32-bit programs' stat()), so the guest never mounts over them.
mount -t tmpfs -o mode=0755 tmpfs /new
for entry in /merged/*; do
  name=${entry##*/}
  case $name in
    proc|sys|dev|tmp|run|mnt|media|lost+found) mkdir "/new/$name" ;;
    *) if [ -L "$entry" ]; then cp -a "$entry" /new/
       elif [ -d "$entry" ]; then mkdir "/new/$name" && mount --bind "$entry" "/new/$name"
       fi ;;
  esac
done
chmod 1777 /new/tmp
mount -t proc proc /new/proc
mount -t sysfs sysfs /new/sys
mount -t devtmpfs devtmpfs /new/dev
mkdir -p /new/dev/pts /new/dev/shm
mount -t devpts devpts /new/dev/pts
mount -t tmpfs tmpfs /new/dev/shm
mount -t tmpfs tmpfs /new/tmp
mount -t tmpfs tmpfs /new/run
# A project under one of the folders the guest has afresh (a clone in /tmp, say) is bound in again.
case $source in
  /tmp/*|/run/*|/mnt/*|/media/*) mkdir -p "/new$source" && mount --bind "/merged$source" "/new$source" ;;
esac
mkdir -p "/new$build"
mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=512000 build "/new$build" || fail "no build share"
mount -t ext4 /dev/vda "/new$prefix" || fail "no prefix image"
ip link set lo up
for dev in /sys/class/net/*; do ip link set "${dev##*/}" up; done
hostname tarnik-guest
echo "guest: running $mode"
TARNIK_GUEST_ONLY="$only" chroot /new "$python" -S "$script" inside "$build" "$mode"
echo "guest: done"
sync
poweroff -f
