"""The run inside the guest: the Wine session and display the tests share, the plan's tests one
after the other (in two lanes where the guest has two processors), each result written into the
build folder."""

import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import plan
from plan import HERE, PREFIX_SECONDS, SECOND_ADAPTER, SUITE_SECONDS, GuestFolder

sys.path.insert(0, os.path.dirname(HERE))  # the tests' own modules: the displays

# The prefix's 32-bit COM registrations need a 32-bit program, which the 64-bit loader that made
# the prefix here could not start: the guest makes those that objects crossing processes need (the
# window's MSAA objects); all of them would take many minutes under emulation.
REGISTERED_32BIT = ["ole32.dll", "oleaut32.dll", "oleacc.dll"]
LIST_SECONDS = 400  # one listing
STANDBY_SECONDS = 300  # how long a guest waits, after the listing, for the fixture
TEST_SECONDS = 600  # one test in the guest


class Inside(GuestFolder):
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
                    plan.ONLY, started = go["only"], time.monotonic()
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
        entries = [e for e in self.plan() if not (e["phase"] == "test" and not plan.chosen(e["name"])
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
        for phase in ("setup", "test", "cleanup"):
            chosen = [e for e in entries if e["phase"] == phase]
            if phase == "test":
                self.run_tests(chosen, wine, env)
            else:
                for entry in chosen:
                    self.run_entry(entry, wine, env)

    def run_tests(self, entries, wine, env):
        """The window lane's tests in the run's shared session and display. Where the guest has a
        second processor, the others run meanwhile in a lane of their own: its own session (the
        console tests rename the computer there) and display (a unit test takes the clipboard),
        on a shadow of the prefix. Without one, or what that lane could not run, one after the
        other in the shared session."""
        window = [e for e in entries if e.get("lane") == "window"]
        others = [e for e in entries if e.get("lane") != "window"]
        if (os.cpu_count() or 1) < 2 or not window or not others:
            for entry in entries:
                self.run_entry(entry, wine, env)
            return
        left = list(others)

        def second_lane():
            try:
                with self.own_session(env) as (own_wine, own_env, moved):
                    while left:
                        self.run_entry(left[0], own_wine, own_env, moved, lane="2")
                        left.pop(0)
            except (OSError, RuntimeError, subprocess.SubprocessError) as error:
                print("guest: the second lane failed (%s): what it did not run runs after the window tests"
                      % error, flush=True)

        thread = threading.Thread(target=second_lane)
        thread.start()
        for entry in window:
            self.run_entry(entry, wine, env, lane="1")
        thread.join()
        for entry in left:
            self.run_entry(entry, wine, env)

    @contextlib.contextmanager
    def own_session(self, env):
        """A display and a Wine session of their own, on a shadow of the prefix: the loader and
        environment for the lane's programs, and what names the shadow in the lane's commands."""
        import wine as wine_runner  # on the path since the run's start
        import xdisplay
        loader, prefix = self.config["loader"], self.config["prefix"]
        with xdisplay.XDisplay(base_env=env) as display, wine_runner.shadow_prefix(prefix) as shadow:
            own_env = dict(env, DISPLAY=display.env["DISPLAY"], TARNIK_WINE_DISPLAY=display.env["DISPLAY"])
            session = wine_runner.Session(loader, shadow, base_env=own_env)
            session.start()
            try:
                yield ([loader], session.env), own_env, lambda command: moved(command, prefix, shadow)
            finally:
                session.stop()

    def run_entry(self, entry, wine, env, move=None, lane=""):
        """Runs one planned test and keeps its result; MOVE renames the prefix in its command."""
        command = move(entry["command"]) if move else entry["command"]
        if command[0] == sys.executable:
            # The tests here need the standard library alone, and site's start (the .pth files
            # of the packages installed) costs half a second a start under emulation.
            command = command[:1] + ["-S"] + command[1:]
        if entry["kind"] == "gtest":
            xml = self.result_path(entry["name"], ".xml")
            if os.path.exists(xml):
                os.remove(xml)
            # A Windows program takes a path without a drive as relative to its folder.
            command = wine[0] + command + ["--gtest_output=xml:Z:" + xml.replace("/", "\\")]
        tag = "guest%s: %s" % (lane and " (lane %s)" % lane, entry["name"])
        print(tag, flush=True)
        result = self.execute(command, entry["cwd"], entry.get("timeout") or TEST_SECONDS,
                              wine[1] if entry["kind"] == "gtest" else env)
        print("%s ended, exit %d, %.0f s" % (tag, result["code"], result["seconds"]), flush=True)
        with open(self.result_path(entry["name"]), "w") as f:
            json.dump(result, f)


def moved(command, prefix, shadow):
    """COMMAND with the prefix PREFIX named SHADOW wherever it stands for itself: a whole argument,
    the value of a variable (the emulator's WINEPREFIX=), or a folder's path in it."""
    pattern = re.compile(r"(^|=)%s(?=/|$)" % re.escape(prefix))
    return [pattern.sub(lambda m: m.group(1) + shadow, argument) for argument in command]


def shared_display(env):
    """One X display for the whole run, in ENV for every test: the Wine session that the tests
    share is bound to the display it started on. None where there is none to be had."""
    import xdisplay
    try:
        display = xdisplay.XDisplay().__enter__()
    except (OSError, RuntimeError) as error:
        print("guest: no shared display (%s): the window tests start their own" % error, flush=True)
        return None
    env.update(DISPLAY=display.env["DISPLAY"], TARNIK_WINE_DISPLAY=display.env["DISPLAY"])
    return display
