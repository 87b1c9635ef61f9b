"""The guest's files in the build folder: the plan CMake writes (BUILD/guest/plan/*.json), the
configuration (BUILD/guest/config.json), and what each guest run leaves there: its status, the
tests' results and the cases' listings. The machine that boots the guest, the run inside it and
the reports on this side all read and write them through GuestFolder."""

import glob
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
# The whole guest run: a first run also makes the Wine prefix, minutes under emulation.
SUITE_SECONDS = int(os.environ.get("TARNIK_GUEST_TIMEOUT", "2400"))
PREFIX_SECONDS = 1800
SECOND_ADAPTER = "52:54:00:12:34:57"  # the first has QEMU's default, 52:54:00:12:34:56

# TARNIK_GUEST_ONLY=REGEX runs only the planned tests whose names match (the others are skipped);
# the guest is given it on its kernel's command line, which splits at blanks.
ONLY = os.environ.get("TARNIK_GUEST_ONLY", "")


def chosen(name):
    """Whether the planned test NAME runs (TARNIK_GUEST_ONLY)."""
    return re.search(ONLY, name) is not None


class GuestFolder:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.dir = os.path.join(self.build, "guest")
        self.plan_dir = os.path.join(self.dir, "plan")
        self.results = os.path.join(self.dir, "results")
        with open(os.path.join(self.dir, "config.json")) as f:
            self.config = json.load(f)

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

    def kernel_package(self):
        found = sorted(glob.glob(os.path.join(self.config["kernel_dir"], "linux-image-*.deb")))
        return found[-1] if found else None

    def inputs(self):
        """What decides whether 32-bit Wine can run in the guest: the Wine and kernel packages,
        the guest's set-up. A guest found unable is not booted again until one of them changes."""
        paths = [self.config["loader"], self.config["loader64"], os.path.join(HERE, "init.sh"),
                 *sorted(glob.glob(os.path.join(HERE, "*.py"))), self.kernel_package() or ""]
        return [[path, int(os.path.getmtime(path)) if os.path.exists(path) else None] for path in paths]

