#!/usr/bin/env python3
"""The guest's own machinery, on this side, without booting it: the prefix image cache when two
clones keep their images at once, and the second lane's commands and its fall-back."""

import contextlib
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGE_BYTES = 48 << 20  # large enough that two copies overlap in time


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def make_build(root, name, fill):
    """A build folder with a guest configuration and a prefix image of FILL bytes."""
    build = os.path.join(root, name)
    os.makedirs(os.path.join(build, "guest"))
    os.makedirs(os.path.join(root, "kernel"), exist_ok=True)
    open(os.path.join(root, "kernel", "linux-image-6.1.0-1-amd64_6.1.1-1_amd64.deb"), "w").close()
    with open(os.path.join(build, "guest", "config.json"), "w") as f:
        json.dump({"loader": sys.executable, "loader64": sys.executable, "prefix": os.path.join(build, "prefix"),
                   "kernel_dir": os.path.join(root, "kernel"),
                   "wine_script": os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "wine.py")}, f)
    with open(os.path.join(build, "guest", "prefix.ext4"), "wb") as f:
        block = bytes([fill]) * (1 << 20)
        for _ in range(IMAGE_BYTES >> 20):
            f.write(block)
    return build


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def kept_by_two_at_once():
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache"))
        cache = os.path.join(root, "cache", "tarnik-id", "guest")
        os.makedirs(cache)
        # Left from before: an image of other inputs and a copy cut short go; another clone's copy
        # in progress stays.
        older, cut, busy = (os.path.join(cache, n) for n in
                            ("prefix-0000000000000000.ext4", "prefix-1111111111111111.ext4.7.part",
                             "prefix-2222222222222222.ext4.8.part"))
        for path in (older, cut, busy):
            open(path, "w").close()
        two_days_ago = time.time() - 2 * 24 * 3600
        os.utime(cut, (two_days_ago, two_days_ago))
        builds = [make_build(root, name, fill) for name, fill in (("a", 0x61), ("b", 0x62))]
        keep = "import sys; sys.path.insert(0, %r); from machine import Machine; Machine(sys.argv[1]).keep_prefix()" % HERE
        runs = [subprocess.Popen([sys.executable, "-c", keep, build], env=env, stdout=subprocess.PIPE, text=True)
                for build in builds]
        said = [run.communicate(timeout=120)[0] for run in runs]
        left = sorted(os.listdir(cache))
        images = [n for n in left if n.endswith(".ext4") and n != os.path.basename(older)]
        if len(images) != 1:
            fail("one image in the cache after two clones kept theirs, found %s (%s)" % (left, said))
        sources = {digest(os.path.join(b, "guest", "prefix.ext4")) for b in builds}
        if digest(os.path.join(cache, images[0])) not in sources:
            fail("the cached image is neither clone's: two copies went into one file (%s)" % said)
        expected = sorted(images + [os.path.basename(busy)])
        if left != expected:
            fail("the cache holds %s, expected %s" % (left, expected))
        print("ok:   two clones at once leave one whole image; the older one and a copy cut short go")


def moved_commands():
    sys.path.insert(0, HERE)
    from inside import moved
    prefix, shadow = "/b/win32/wineprefix", "/tmp/tarnik-prefix-x"
    cases = [
        (["--prefix", prefix], ["--prefix", shadow]),
        (["env", "WINEPREFIX=" + prefix, "wine"], ["env", "WINEPREFIX=" + shadow, "wine"]),
        ([prefix + "/drive_c/x.exe"], [shadow + "/drive_c/x.exe"]),
        ([prefix + "-other", "/elsewhere" + prefix, "x" + prefix], [prefix + "-other", "/elsewhere" + prefix, "x" + prefix]),
    ]
    for command, expected in cases:
        if moved(command, prefix, shadow) != expected:
            fail("moved(%r) gave %r, expected %r" % (command, moved(command, prefix, shadow), expected))
    print("ok:   the second lane's commands name its prefix, and only where the build's stands")


def lane_that_cannot_start():
    """Its tests still run, in the shared session, after the window lane's."""
    sys.path.insert(0, HERE)
    import inside
    ran = []

    class Stub(inside.Inside):
        def __init__(self):
            pass

        def run_entry(self, entry, wine, env, move=None, lane=""):
            ran.append((entry["name"], lane, wine))

        @contextlib.contextmanager
        def own_session(self, env):
            raise RuntimeError("no display")
            yield

    entries = [{"name": "w1", "lane": "window"}, {"name": "c1", "lane": ""}, {"name": "c2", "lane": ""}]
    cpus, os.cpu_count = os.cpu_count, lambda: 2
    try:
        Stub().run_tests(entries, "shared", {})
    finally:
        os.cpu_count = cpus
    if sorted(ran) != [("c1", "", "shared"), ("c2", "", "shared"), ("w1", "1", "shared")]:
        fail("with no second lane, every test runs in the shared session once: %r" % ran)
    print("ok:   a second lane that cannot start leaves its tests to the shared session")


if __name__ == "__main__":
    kept_by_two_at_once()
    moved_commands()
    lane_that_cannot_start()
