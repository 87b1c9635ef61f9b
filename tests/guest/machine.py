"""The guest machine: Debian's kernel with the modules it needs, an initramfs with busybox and
init.sh, the Wine prefix's disk image, and QEMU booting them over this machine's root, read-only,
with the build folder shared."""

import contextlib
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import plan
from plan import HERE, PREFIX_SECONDS, SECOND_ADAPTER, SUITE_SECONDS, GuestFolder

# The modules the guest loads, in this order, each after what it depends on; tun, veth and bridge
# are for the crafted machines (several adapters of kinds a real machine has).
MODULES = ["virtio_pci", "virtio_blk", "virtio_net", "9pnet_virtio", "9p", "overlay", "crc32c_generic", "ext4",
           "tun", "veth", "bridge"]
PREFIX_IMAGE_BYTES = 8 << 30  # sparse: only what the prefix holds takes room
GUEST_MEMORY = os.environ.get("TARNIK_GUEST_MEMORY", "3G")
GUEST_CPUS = os.environ.get("TARNIK_GUEST_CPUS", str(min(os.cpu_count() or 1, 2)))
I386_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"  # the 32-bit loader's own DLLs
# Prefix images kept between build folders, as the compiler's cache keeps objects: a fresh clone
# here starts from a copy instead of a minute of making one (delete the folder to make it anew).
PART_SECONDS = 24 * 3600  # a copy into the cache not finished by then was cut short
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "tarnik-id", "guest")


class Machine(GuestFolder):
    def missing(self):
        """Why this machine cannot start the guest, or None."""
        if not shutil.which(self.config["qemu"]):
            return "no system emulator (%s; scripts/install-deps.sh installs it)" % self.config["qemu"]
        if not os.path.exists(self.config["busybox"]):
            return "no %s (busybox-static; scripts/install-deps.sh installs it)" % self.config["busybox"]
        if not self.kernel_package():
            return "no kernel package for the guest in %s (scripts/install-deps.sh downloads it)" % self.config["kernel_dir"]
        return None

    def kernel(self):
        """The kernel and the modules the guest needs, unpacked from the package once."""
        package = self.kernel_package()
        root = os.path.join(self.dir, "kernel")
        stamp = os.path.join(root, "package")
        if not os.path.exists(stamp) or open(stamp).read() != package:
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(root)
            subprocess.run(["dpkg-deb", "-x", package, root], check=True)
            with open(stamp, "w") as f:
                f.write(package)
        vmlinuz = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))[0]
        return root, vmlinuz

    def initramfs(self, kernel_root):
        """busybox, the modules in load order and our /init, as a cpio archive."""
        image = os.path.join(self.dir, "initrd.img")
        init_source = os.path.join(HERE, "init.sh")
        if os.path.exists(image) and os.path.getmtime(image) > max(
                os.path.getmtime(init_source), os.path.getmtime(os.path.abspath(__file__)),
                os.path.getmtime(os.path.join(kernel_root, "package"))):
            return image
        modules = {}
        for path in glob.glob(os.path.join(kernel_root, "lib", "modules", "*", "kernel", "**", "*.ko"), recursive=True):
            modules[os.path.basename(path)[:-3].replace("-", "_")] = path
        order = []

        def add(name):
            name = name.replace("-", "_")
            if name in order or name not in modules:
                return
            with open(modules[name], "rb") as f:
                data = f.read()
            found = re.search(rb"\0depends=([^\0]*)\0", data)
            for dependency in (found.group(1).decode().split(",") if found and found.group(1) else []):
                add(dependency)
            order.append(name)

        for name in MODULES:
            add(name)
        files = [("bin/busybox", self.config["busybox"]), ("init", os.path.join(HERE, "init.sh"))]
        files += [("modules/%s.ko" % name, modules[name]) for name in order]
        with open(image + ".part", "wb") as out:
            write_cpio(out, ["bin", "dev", "proc", "sys", "lower", "rw", "merged", "new", "modules"], files,
                       {"modules/order": "\n".join(order) + "\n"})
        os.replace(image + ".part", image)
        return image

    def prefix_image(self):
        """The disk for the Wine prefix, kept between runs: an ext4 image (a prefix on a 9p share
        cannot load kernel32.dll). Its 64-bit half is made here by the 64-bit loader, in seconds.
        Its 32-bit half is made in the guest; the 32-bit loader finds its own DLLs only in the
        prefix's syswow64, whose filling (a 32-bit program) needs them there already, so they are
        put there first, the copies the prefix would hold anyway."""
        image = os.path.join(self.dir, "prefix.ext4")
        if os.path.exists(image):
            return image
        cached = self.cached_prefix()
        if os.path.exists(cached):
            subprocess.run(["cp", "--sparse=always", cached, image + ".part"], check=True)
            os.replace(image + ".part", image)
            return image
        made = tempfile.mkdtemp(prefix="prefix-", dir=self.dir)
        try:
            env = dict(os.environ, WINEPREFIX=made, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            subprocess.run([self.config["loader64"], "wineboot", "--init"], env=env, timeout=PREFIX_SECONDS,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env, timeout=PREFIX_SECONDS)
            syswow64 = os.path.join(made, "drive_c", "windows", "syswow64")
            if not os.path.isdir(os.path.join(made, "drive_c", "windows", "system32")):
                raise OSError("the 64-bit loader did not make a prefix")
            os.makedirs(syswow64, exist_ok=True)
            for name in os.listdir(I386_DLLS):
                if not os.path.exists(os.path.join(syswow64, name)):
                    shutil.copy2(os.path.join(I386_DLLS, name), syswow64)
            subprocess.run(["mkfs.ext4", "-q", "-F", "-d", made, "-E", "root_owner=%d:%d" % (os.getuid(), os.getgid()),
                            image + ".part", str(PREFIX_IMAGE_BYTES // 1024)], check=True, stdout=subprocess.DEVNULL)
            os.replace(image + ".part", image)
        finally:
            shutil.rmtree(made, ignore_errors=True)
        return image

    def cached_prefix(self):
        """Where the cache keeps the prefix image these inputs make: the Wine loaders, the 32-bit
        DLLs, the kernel package and what makes the prefix (this file, the run inside, Wine's
        environment)."""
        key = hashlib.sha256()
        for path in (self.config["loader"], self.config["loader64"], I386_DLLS):
            stat = os.stat(path) if os.path.exists(path) else None
            key.update(("%s %s\n" % (path, stat and (stat.st_size, int(stat.st_mtime)))).encode())
        # Each build folder downloads its own copy of the kernel package: its name says which.
        key.update(os.path.basename(self.kernel_package() or "").encode())
        for path in (os.path.abspath(__file__), os.path.join(HERE, "inside.py"), self.config["wine_script"]):
            with open(path, "rb") as f:
                key.update(f.read())
        return os.path.join(CACHE, "prefix-%s.ext4" % key.hexdigest()[:16])

    def keep_prefix(self):
        """After a run that went to its end: the prefix image into the cache, in place of any
        older one, unless it holds this one already. Clones tested at the same time each copy
        into a file of their own; the copy of a run that was cut short goes after a day."""
        image, cached = os.path.join(self.dir, "prefix.ext4"), self.cached_prefix()
        if os.path.exists(cached) or not os.path.exists(image):
            return
        part = "%s.%d.part" % (cached, os.getpid())
        try:
            os.makedirs(CACHE, exist_ok=True)
            subprocess.run(["cp", "--sparse=always", image, part], check=True)
            os.replace(part, cached)
            for old in glob.glob(os.path.join(CACHE, "prefix-*.ext4*")):
                stale = not old.endswith(".part") or time.time() - os.path.getmtime(old) > PART_SECONDS
                if old != cached and stale:
                    with contextlib.suppress(FileNotFoundError):  # another clone's cleaning
                        os.remove(old)
        except (OSError, subprocess.SubprocessError) as error:
            print("the prefix image was not kept in %s: %s" % (CACHE, error))
            with contextlib.suppress(OSError):
                os.remove(part)

    def unable(self):
        """The reason an earlier run found, if the inputs are still the same."""
        try:
            with open(os.path.join(self.dir, "unable.json")) as f:
                known = json.load(f)
        except (OSError, ValueError):
            return None
        if known.get("inputs") != self.inputs():
            return None
        return "%s (found at %s; it is tried again when Wine, the kernel package or the guest's set-up " \
               "changes, or when %s is deleted)" % (known["reason"], known["when"], os.path.join(self.dir, "unable.json"))

    def boot(self, mode, seconds):
        """Boots the guest to run MODE and waits for it to power off, or in MODE list until it has
        listed the cases: it then waits for the fixture, running on its own. Returns why it could
        not."""
        reason = self.missing() or (mode != "probe" and self.unable())
        if reason:
            return reason
        if re.search(r"[\s'\"]", plan.ONLY):
            return "TARNIK_GUEST_ONLY cannot hold blanks or quotes: %r" % plan.ONLY
        try:
            kernel_root, vmlinuz = self.kernel()
            initrd = self.initramfs(kernel_root)
            prefix = self.prefix_image()
        except (OSError, subprocess.SubprocessError) as error:
            return "the guest could not be prepared: %s" % error
        os.makedirs(self.config["prefix"], exist_ok=True)  # where the guest mounts the image
        os.makedirs(os.path.join(self.dir, "lists"), exist_ok=True)
        self.write_status(mode, reason="the guest did not start")
        console = os.path.join(self.dir, "console-%s.log" % mode)
        here = os.path.join(HERE, "guest.py")  # the guest runs its own part through it
        command = [
            self.config["qemu"], "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-machine", "q35", "-accel", "tcg,thread=multi", "-cpu", "max,-smap",  # SMAP: see below
            "-smp", GUEST_CPUS, "-m", GUEST_MEMORY,
            "-kernel", vmlinuz, "-initrd", initrd,
            "-append", " ".join(["console=ttyS0", "tarnik.only=" + plan.ONLY, "quiet", "panic=-1", "no_timer_check", "tarnik.build=" + self.build,
                                 "tarnik.source=" + os.path.dirname(os.path.dirname(HERE)),
                                 "tarnik.prefix=" + self.config["prefix"], "tarnik.mode=" + mode,
                                 "tarnik.script=" + here, "tarnik.python=" + sys.executable]),
            "-serial", "file:" + console,
            # Inode numbers as this machine's (no multidevs=remap): 32-bit programs' stat() fails
            # with EOVERFLOW on the large remapped ones. The colliding ones are kept out (init.sh).
            "-fsdev", "local,id=root,path=/,security_model=none,readonly=on",
            "-device", "virtio-9p-pci,fsdev=root,mount_tag=root",
            "-fsdev", "local,id=build,path=%s,security_model=none" % self.build,
            "-device", "virtio-9p-pci,fsdev=build,mount_tag=build",
            "-drive", "file=%s,format=raw,if=virtio,cache=unsafe" % prefix,
            # The guest's own network, with an adapter for the HWID and a second one that crafted
            # machines take in as their physical adapter; nothing reaches this machine's.
            "-netdev", "user,id=net,restrict=on", "-device", "virtio-net-pci,netdev=net",
            "-netdev", "user,id=net2,restrict=on", "-device", "virtio-net-pci,netdev=net2,mac=" + SECOND_ADAPTER,
        ]
        # QEMU 7.2's TCG with SMAP oopses the guest on Wine's return from system calls.
        started = time.monotonic()
        errors = os.path.join(self.dir, "qemu-%s.err" % mode)
        try:
            # A session of its own, no pipe of ours: a guest left waiting for the fixture must not
            # hold ctest's pipes.
            with open(errors, "wb") as err:
                qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
        except OSError as error:
            return "the emulator could not start: %s" % error
        with open(os.path.join(self.dir, "qemu-%s.pid" % mode), "w") as f:
            f.write(str(qemu.pid))
        while qemu.poll() is None:
            if time.monotonic() - started > seconds:
                qemu.kill()
                qemu.wait()
                return "the guest's time limit of %d s was reached (TARNIK_GUEST_TIMEOUT)" % seconds
            if mode == "list" and self.status(mode).get("finished"):
                return None
            time.sleep(0.5)
        status = self.status(mode)
        if not status.get("booted"):
            tail = open(console, errors="replace").read()[-2000:] if os.path.exists(console) else ""
            return "the guest did not boot (QEMU exit %d, %.0f s): %s %s" % (
                qemu.returncode, time.monotonic() - started, open(errors, errors="replace").read().strip(), tail.strip())
        return None

    def waiting(self):
        """The QEMU process of a guest that listed the cases and waits for the fixture, or None."""
        try:
            with open(os.path.join(self.dir, "qemu-list.pid")) as f:
                pid = int(f.read())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                alive = os.path.basename(f.read().split(b"\0")[0]).decode() == os.path.basename(self.config["qemu"])
        except (OSError, ValueError):
            return None
        return pid if alive and self.status("list").get("finished") else None

    def take_waiting(self):
        """Has the guest left waiting after the listing run the plan; False when there is none, or
        it powered off before it saw the request."""
        pid = self.waiting()
        if pid is None:
            return False
        self.write_status(reason="the guest did not take the plan")
        with open(os.path.join(self.dir, "go.json.part"), "w") as f:
            json.dump({"only": plan.ONLY}, f)
        os.replace(os.path.join(self.dir, "go.json.part"), os.path.join(self.dir, "go.json"))
        started = time.monotonic()
        while os.path.exists("/proc/%d" % pid):
            if time.monotonic() - started > SUITE_SECONDS:
                os.kill(pid, 9)
                self.write_status(reason="the guest's time limit of %d s was reached (TARNIK_GUEST_TIMEOUT)" % SUITE_SECONDS)
                return True
            time.sleep(0.5)
        if os.path.exists(os.path.join(self.dir, "go.json")):
            os.remove(os.path.join(self.dir, "go.json"))
            return False
        return True


def write_cpio(out, folders, files, texts):
    """An initramfs: the folders, the files (path in the archive, source) and the texts, in the
    kernel's "newc" cpio format."""
    def member(name, mode, data=b""):
        fields = [0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        header = b"070701" + b"".join(b"%08X" % field for field in fields) + name.encode() + b"\0"
        out.write(header + b"\0" * (-len(header) % 4) + data + b"\0" * (-len(data) % 4))

    for folder in folders:
        member(folder, 0o40755)
    for name, source in files:
        with open(source, "rb") as f:
            member(name, 0o100755, f.read())
    for name, text in texts.items():
        member(name, 0o100644, text.encode())
    member("TRAILER!!!", 0)
