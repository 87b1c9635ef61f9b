#!/usr/bin/env python3
"""The 32-bit Windows tests on a machine whose kernel refuses 32-bit programs: they run in a QEMU
guest (TCG, no KVM needed) that boots Debian's kernel over this machine's root, read-only, with a
writable overlay in memory, the build folder shared and the Wine prefix on an ext4 disk image kept
in the build folder. The guest runs the planned tests one after the other, writes each result into
the build folder and powers off; the tests on this side report those results as their own.

  guest.py suite BUILD                 boots the guest and runs the plan in it (the tests' fixture)
  guest.py report BUILD NAME           one planned test's result: its output and exit status
  guest.py case BUILD NAME CASE        one GoogleTest case of planned program NAME, from its XML
  guest.py list BUILD NAME OUT.cmake   writes the tests of program NAME's cases (ctest reads it)
  guest.py probe BUILD                 boots the guest to run BUILD/guest/probe.sh (a look by hand)
  guest.py inside BUILD MODE           in the guest: runs the plan (MODE suite), lists (MODE list)
                                       or runs the probe (MODE probe)

BUILD/guest/plan/*.json (written by CMake) name the tests; BUILD/guest/config.json the kernel,
the prefix and the loaders. When the guest cannot run (no kernel, no boot, the time limit), the
tests are skipped with that reason; a guest that runs a test that fails makes that test fail.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
# The modules the guest loads, in this order, each after what it depends on; tun, veth and bridge
# are for the crafted machines (several adapters of kinds a real machine has).
MODULES = ["virtio_pci", "virtio_blk", "virtio_net", "9pnet_virtio", "9p", "overlay", "crc32c_generic", "ext4",
           "tun", "veth", "bridge"]
PREFIX_IMAGE_BYTES = 8 << 30  # sparse: only what the prefix holds takes room
GUEST_MEMORY = os.environ.get("TARNIK_GUEST_MEMORY", "3G")
GUEST_CPUS = os.environ.get("TARNIK_GUEST_CPUS", str(min(os.cpu_count() or 1, 2)))
# The whole guest run: a first run also makes the Wine prefix, minutes under emulation.
SUITE_SECONDS = int(os.environ.get("TARNIK_GUEST_TIMEOUT", "2400"))
PREFIX_SECONDS = 1800
I386_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"  # the 32-bit loader's own DLLs
# The prefix's 32-bit COM registrations need a 32-bit program, which the 64-bit loader that made
# the prefix here could not start: the guest makes those that objects crossing processes need (the
# window's MSAA objects); all of them would take many minutes under emulation.
REGISTERED_32BIT = ["ole32.dll", "oleaut32.dll", "oleacc.dll"]
SECOND_ADAPTER = "52:54:00:12:34:57"  # the first has QEMU's default, 52:54:00:12:34:56
LIST_SECONDS = 400  # one listing
STANDBY_SECONDS = 300  # how long a guest waits, after the listing, for the fixture
TEST_SECONDS = 600  # one test in the guest


# TARNIK_GUEST_ONLY=REGEX runs only the planned tests whose names match (the others are skipped);
# the guest is given it on its kernel's command line, which splits at blanks.
ONLY = os.environ.get("TARNIK_GUEST_ONLY", "")


def chosen(name):
    """Whether the planned test NAME runs (TARNIK_GUEST_ONLY)."""
    return re.search(ONLY, name) is not None


class Guest:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.dir = os.path.join(self.build, "guest")
        self.plan_dir = os.path.join(self.dir, "plan")
        self.results = os.path.join(self.dir, "results")
        with open(os.path.join(self.dir, "config.json")) as f:
            self.config = json.load(f)

    # --- the plan and its results ----------------------------------------------------------

    def plan(self):
        entries = []
        for path in glob.glob(os.path.join(self.plan_dir, "*.json")):
            with open(path) as f:
                entries.append(json.load(f))
        phases = {"setup": 0, "test": 1, "cleanup": 2}
        return sorted(entries, key=lambda e: (phases[e["phase"]], e["name"]))

    def entry(self, name):
        with open(os.path.join(self.plan_dir, name + ".json")) as f:
            return json.load(f)

    def result_path(self, name, suffix=".json"):
        return os.path.join(self.results, name + suffix)

    def list_path(self, name):
        return os.path.join(self.dir, "lists", name + ".json")

    def status(self, mode="suite"):
        """What the last guest run said about itself: booted, finished, or why it could not."""
        try:
            with open(os.path.join(self.dir, "status-%s.json" % mode)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"reason": "the guest did not run"}

    def write_status(self, mode="suite", **status):
        with open(os.path.join(self.dir, "status-%s.json" % mode), "w") as f:
            json.dump(status, f)

    # --- the guest machine -------------------------------------------------------------------

    def missing(self):
        """Why this machine cannot start the guest, or None."""
        if not shutil.which(self.config["qemu"]):
            return "no system emulator (%s; scripts/install-deps.sh installs it)" % self.config["qemu"]
        if not os.path.exists(self.config["busybox"]):
            return "no %s (busybox-static; scripts/install-deps.sh installs it)" % self.config["busybox"]
        if not self.kernel_package():
            return "no kernel package for the guest in %s (scripts/install-deps.sh downloads it)" % self.config["kernel_dir"]
        return None

    def kernel_package(self):
        found = sorted(glob.glob(os.path.join(self.config["kernel_dir"], "linux-image-*.deb")))
        return found[-1] if found else None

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

    def inputs(self):
        """What decides whether 32-bit Wine can run in the guest: the Wine and kernel packages,
        the guest's set-up. A guest found unable is not booted again until one of them changes."""
        paths = [self.config["loader"], self.config["loader64"], os.path.join(HERE, "init.sh"),
                 os.path.abspath(__file__), self.kernel_package() or ""]
        return [[path, int(os.path.getmtime(path)) if os.path.exists(path) else None] for path in paths]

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
        if re.search(r"[\s'\"]", ONLY):
            return "TARNIK_GUEST_ONLY cannot hold blanks or quotes: %r" % ONLY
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
        here = os.path.abspath(__file__)
        command = [
            self.config["qemu"], "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-machine", "q35", "-accel", "tcg,thread=multi", "-cpu", "max,-smap",  # SMAP: see below
            "-smp", GUEST_CPUS, "-m", GUEST_MEMORY,
            "-kernel", vmlinuz, "-initrd", initrd,
            "-append", " ".join(["console=ttyS0", "tarnik.only=" + ONLY, "quiet", "panic=-1", "no_timer_check", "tarnik.build=" + self.build,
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
            json.dump({"only": ONLY}, f)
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

    # --- inside the guest ---------------------------------------------------------------------

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k in ("TERM",)}
        env.update(PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", HOME="/root",
                   USER="root", LOGNAME="root", LANG="C.UTF-8", SHELL="/bin/sh")
        # The second adapter, which the crafted machines may take in as their physical one.
        for link in sorted(os.listdir("/sys/class/net")):
            with open("/sys/class/net/%s/address" % link) as f:
                if f.read().strip() == SECOND_ADAPTER:
                    env["TARNIK_SPARE_ADAPTER"] = link
        return env

    def execute(self, command, cwd, seconds, env):
        started = time.monotonic()
        command = [interpreter(word) for word in command]
        # The output goes to a file, not a pipe: Wine's services, started by whichever program
        # comes first, outlive it and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            try:
                code = subprocess.run(command, cwd=cwd, env=env, timeout=seconds, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT).returncode
                ended = ""
            except subprocess.TimeoutExpired:
                code, ended = 1, "\nthe test did not end within %d s in the guest" % seconds
            except OSError as error:
                code, ended = 1, str(error)
            out.seek(0)
            output = out.read().decode(errors="replace") + ended
        return {"code": code, "output": output, "seconds": round(time.monotonic() - started, 1)}

    def inside(self, mode):
        env = self.environment()
        if mode == "probe":
            # A look at the guest by hand: BUILD/guest/probe.sh, its output and exit status.
            self.write_status(mode, booted=True)
            result = self.execute(["sh", os.path.join(self.dir, "probe.sh")], self.dir, SUITE_SECONDS, env)
            with open(self.result_path("probe"), "w") as f:
                json.dump(result, f)
            self.write_status(mode, booted=True, finished=True)
            return
        os.makedirs(self.results, exist_ok=True)
        self.write_status(mode, booted=True)
        started = time.monotonic()
        # The loader itself in Wine's environment: our runner's interpreter costs a second a start.
        sys.path.insert(0, os.path.dirname(self.config["wine_script"]))
        import wine as wine_runner
        wine = ([self.config["loader"]], wine_runner.environment(self.config["loader"], self.config["prefix"], env))
        prefix, made = self.config["prefix"], os.path.join(self.config["prefix"], ".made")
        if not os.path.exists(made):
            # Made once, by the 32-bit loader, and kept; one whose making was cut short is made again.
            print("guest: making the 32-bit half of the Wine prefix", flush=True)
            for step in (["wineboot", "--init"], ["regsvr32", "/s", *REGISTERED_32BIT]):
                result = self.execute(wine[0] + step, prefix, PREFIX_SECONDS, wine[1])
                if result["code"] != 0:
                    break
            server = self.execute(["wineserver", "-w"], prefix, PREFIX_SECONDS, dict(env, WINEPREFIX=prefix))
            with open(os.path.join(self.dir, "prefix-made.json"), "w") as f:
                json.dump(result, f)
            if result["code"] != 0 or server["code"] != 0:
                # Nothing of ours has run yet: this is the guest that cannot run 32-bit Wine.
                reason = "32-bit Wine could not make its prefix in the guest (exit %d, %.0f s): %s" % (
                    result["code"], result["seconds"], result["output"].strip()[-1500:])
                self.write_status(mode, booted=True, finished=True, reason=reason)
                with open(os.path.join(self.dir, "unable.json"), "w") as f:
                    json.dump({"reason": reason, "inputs": self.inputs(),
                               "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, f)
                return
            open(made, "w").close()
        display = shared_display(env)
        try:
            self.run_plan(mode, wine, env)
            self.write_status(mode, booted=True, finished=True, seconds=round(time.monotonic() - started, 1))
            if mode == "list":
                # The cases are listed when ctest starts, and the fixture (win32_guest) comes soon
                # after: the guest waits for it, booted, its Wine session and display running.
                go = self.standby()
                if go is not None:
                    global ONLY
                    ONLY, started = go["only"], time.monotonic()
                    self.write_status("suite", booted=True)
                    self.run_plan("suite", wine, env, setup=False)
                    self.write_status("suite", booted=True, finished=True, seconds=round(time.monotonic() - started, 1))
        finally:
            if display:
                display.__exit__()

    def standby(self):
        """After the listing: the fixture's request to run the plan (BUILD/guest/go.json), or None
        when none came within STANDBY_SECONDS (ctest was run for other tests)."""
        go = os.path.join(self.dir, "go.json")
        print("guest: waiting for the plan", flush=True)
        deadline = time.monotonic() + STANDBY_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(go):
                time.sleep(0.2)  # written whole before it is read
                with open(go) as f:
                    request = json.load(f)
                os.remove(go)
                return request
            time.sleep(0.3)
        return None

    def run_plan(self, mode, wine, env, setup=True):
        entries = [e for e in self.plan() if not (e["phase"] == "test" and not chosen(e["name"])
                                                   or e["phase"] == "setup" and not setup)]
        if mode == "list":
            for entry in entries:
                if entry["phase"] == "setup":
                    self.run_entry(entry, wine, env)
                elif entry["kind"] == "gtest" and not self.listed(entry):
                    # The listing runs in the started session: it must not be what makes the prefix.
                    result = self.execute(wine[0] + [entry["command"][0], "--gtest_list_tests"], entry["cwd"],
                                          LIST_SECONDS, wine[1])
                    with open(self.list_path(entry["name"]), "w") as f:
                        json.dump(result, f)
            return
        for entry in entries:
            self.run_entry(entry, wine, env)

    def run_entry(self, entry, wine, env):
        """Runs one planned test and keeps its result."""
        command = entry["command"]
        if entry["kind"] == "gtest":
            xml = self.result_path(entry["name"], ".xml")
            if os.path.exists(xml):
                os.remove(xml)
            # A Windows program takes a path without a drive as relative to its folder.
            command = wine[0] + command + ["--gtest_output=xml:Z:" + xml.replace("/", "\\")]
        print("guest: %s" % entry["name"], flush=True)
        result = self.execute(command, entry["cwd"], entry.get("timeout") or TEST_SECONDS,
                              wine[1] if entry["kind"] == "gtest" else env)
        print("guest: %s ended, exit %d, %.0f s" % (entry["name"], result["code"], result["seconds"]), flush=True)
        with open(self.result_path(entry["name"]), "w") as f:
            json.dump(result, f)

    def listed(self, entry):
        """Whether the program's cases were listed since it was last built."""
        path = self.list_path(entry["name"])
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(entry["command"][0]):
            return False
        try:
            with open(path) as f:
                return json.load(f)["code"] == 0  # a failed listing is tried again
        except (OSError, ValueError, KeyError):
            return False

    # --- this side: the fixture and the reports ----------------------------------------------

    def suite(self):
        started = time.monotonic()
        if self.take_waiting():
            print("the guest that listed the cases ran the plan")
            reason = None
        else:
            shutil.rmtree(self.results, ignore_errors=True)
            os.makedirs(self.results)
            reason = self.boot("suite", SUITE_SECONDS)
        if reason:
            self.write_status(reason=reason)
            print("skipped: this machine does not run 32-bit programs, and %s" % reason)
            return SKIP
        status = self.status()
        if status.get("reason"):
            print("skipped: this machine does not run 32-bit programs, and %s" % status["reason"])
            return SKIP
        if not status.get("finished"):
            # The guest went down in the middle: the tests without a result fail, with the console.
            print("the guest ended before its last test; its console: %s" % os.path.join(self.dir, "console-suite.log"))
            return 1
        print("the guest ran the plan in %.0f s (%.0f s from start to power-off)" % (
            status.get("seconds", 0), time.monotonic() - started))
        self.summary()
        return 0

    def summary(self):
        for entry in self.plan():
            try:
                with open(self.result_path(entry["name"])) as f:
                    print("  %-28s %6.1f s  exit %d" % (entry["name"], *[json.load(f)[k] for k in ("seconds", "code")]))
            except (OSError, ValueError):
                pass

    def probe(self):
        """Boots the guest to run BUILD/guest/probe.sh and says what it did: its output and exit
        status, or why it did not run."""
        script = os.path.join(self.dir, "probe.sh")
        if not os.path.exists(script):
            print("no %s to run in the guest" % script)
            return 2
        os.makedirs(self.results, exist_ok=True)
        path = self.result_path("probe")
        if os.path.exists(path):
            os.remove(path)
        reason = self.boot("probe", SUITE_SECONDS) or self.status("probe").get("reason")
        try:
            with open(path) as f:
                result = json.load(f)
        except (OSError, ValueError):
            print("the probe did not run: %s" % (reason or "the guest ended before it; its console: %s"
                                                 % os.path.join(self.dir, "console-probe.log")))
            return 1
        sys.stdout.write(result["output"])
        print("%s ended with exit %d in the guest after %.1f s" % (script, result["code"], result["seconds"]))
        return result["code"]

    def skip(self):
        """For a test without a result: the reason the guest could not run it, or None when the
        guest ran and should have given one."""
        status = self.status()
        if status.get("reason"):
            print("skipped: this machine does not run 32-bit programs, and %s" % status["reason"])
            return SKIP
        print("the guest gave no result: see its console, %s" % os.path.join(self.dir, "console-suite.log"))
        return None

    def report(self, name):
        if not chosen(name) and self.entry(name)["phase"] == "test":
            print("skipped: not run in the guest (TARNIK_GUEST_ONLY)")
            return SKIP
        try:
            with open(self.result_path(name)) as f:
                result = json.load(f)
        except (OSError, ValueError):
            return self.skip() or 1
        sys.stdout.write(result["output"])
        print("(in the QEMU guest, %.1f s)" % result["seconds"])
        return result["code"]

    def case(self, name, case):
        if not chosen(name):
            print("skipped: not run in the guest (TARNIK_GUEST_ONLY)")
            return SKIP
        xml = self.result_path(name, ".xml")
        try:
            tree = ElementTree.parse(xml)
        except (OSError, ElementTree.ParseError):
            if not os.path.exists(self.result_path(name)):
                return self.skip() or 1
            print("%s gave no XML result in the guest; its output:" % name)
            self.report(name)
            return 1
        for suite in tree.getroot().iter("testsuite"):
            for test in suite.iter("testcase"):
                if "%s.%s" % (suite.get("name"), test.get("name")) != case:
                    continue
                failures = [f.get("message") or f.text or "" for f in test.iter("failure")]
                for failure in failures:
                    print(failure)
                print("(in the QEMU guest, %s s)" % test.get("time"))
                if failures:
                    return 1
                if test.get("result") == "skipped" or test.get("status") == "notrun":
                    skipped = [s.get("message") or "" for s in test.iter("skipped")]
                    print("[  SKIPPED ] %s" % " ".join(skipped))
                    return SKIP
                return 0
        print("%s did not run in the guest (it is not in %s); the program's output:" % (case, xml))
        self.report(name)
        return 1

    def list(self, name, out):
        """The ctest lines of program NAME's cases, named as GoogleTest's discovery names them;
        where the cases cannot be listed, the program is one test, skipped with the reason."""
        path = self.list_path(name)
        entry = self.entry(name)
        reason = None
        if not self.listed(entry) and chosen(name):
            # The results of this boot's plan, its set-up's included, go where the fixture reads them.
            shutil.rmtree(self.results, ignore_errors=True)
            os.makedirs(self.results)
            reason = self.boot("list", SUITE_SECONDS) or self.status("list").get("reason")
        elif not self.listed(entry):
            reason = "its cases are listed only when it runs (TARNIK_GUEST_ONLY)"
        lines = []
        # The interpreter itself: a launcher script (pyenv's) costs a large part of a second a case.
        python, here = sys.executable, os.path.abspath(__file__)
        try:
            with open(path) as f:
                listed = json.load(f)
        except (OSError, ValueError):
            listed = None
        if reason or not listed or listed["code"] != 0:
            why = reason or ("the listing failed in the guest: %s" % (listed or {}).get("output", "no listing"))[:2000]
            lines.append("add_test(%s sh -c %s sh %s)" % (quote(name), quote('echo "skipped: $1"; exit 77'),
                                                          quote("this machine does not run 32-bit programs, and " + why)))
            lines.append("set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)" % quote(name))
        else:
            for case in cases(listed["output"]):
                lines.append("add_test(%s %s %s case %s %s %s)" % (quote(case), quote(python), quote(here),
                                                                   quote(self.build), quote(name), quote(case)))
                lines.append("set_tests_properties(%s PROPERTIES FIXTURES_REQUIRED win32_guest SKIP_RETURN_CODE 77)"
                             % quote(case))
        with open(out, "w") as f:
            f.write("\n".join(lines) + "\n")
        return 0


def shared_display(env):
    """One X display for the whole run, in ENV for every test: the Wine session that the tests
    share is bound to the display it started on. None where there is none to be had."""
    sys.path.insert(0, os.path.dirname(HERE))
    import xdisplay
    try:
        display = xdisplay.XDisplay().__enter__()
    except (OSError, RuntimeError) as error:
        print("guest: no shared display (%s): the window tests start their own" % error, flush=True)
        return None
    env.update(DISPLAY=display.env["DISPLAY"], TARNIK_WINE_DISPLAY=display.env["DISPLAY"])
    return display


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


def cases(listing):
    """GoogleTest's --gtest_list_tests: 'Suite.' lines, then indented cases, each with an optional
    '# GetParam() = ...' comment; disabled cases left out."""
    found, suite = [], None
    for line in listing.splitlines():
        if not line.strip() or line.startswith(("Running main()", "wine:")):
            continue
        text = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = text.rstrip(".") if text.endswith(".") else None
        elif suite and text and not text.startswith("DISABLED_") and ".DISABLED_" not in "." + suite:
            found.append("%s.%s" % (suite, text))
    return found


def interpreter(word):
    """Python itself for a Python shim (pyenv's are shell scripts): each costs seconds in the guest."""
    if os.path.basename(word).startswith("python") and os.path.isfile(word):
        with open(word, "rb") as f:
            if f.read(2) == b"#!":
                return sys.executable
    return word


def quote(text):
    return "[==[%s]==]" % text


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, guest = sys.argv[1], Guest(sys.argv[2])
    arguments = sys.argv[3:]
    if command == "suite" and not arguments:
        return guest.suite()
    if command == "probe" and not arguments:
        return guest.probe()
    if command == "report" and len(arguments) == 1:
        return guest.report(*arguments)
    if command == "case" and len(arguments) == 2:
        return guest.case(*arguments)
    if command == "list" and len(arguments) == 2:
        return guest.list(*arguments)
    if command == "inside" and len(arguments) == 1:
        guest.inside(*arguments)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
