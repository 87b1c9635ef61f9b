"""What every scenario runner shares: one check, one skip, one bounded wait, and a run over a table
of cases.

A case is a (name, function) pair. `check` stops the case with a failure, `skip` stops it as one
that cannot run here, with its reason. `run` runs the cases asked for, one after the other (one
case's failure does not stop the others), says how each ended and gives the exit status: 1 when
any failed, 77 (ctest's SKIP_RETURN_CODE) when any was skipped or none ran, 0 when all passed.
"""

import sys
import threading
import time
import traceback

SKIP = 77
WAIT = 40  # seconds: the bound on every wait, far above what any step needs


# This interpreter, as a command, with the flag that leaves out site's start-up where it was left
# out here (the emulated guest does, where it costs half a second a start).
PYTHON = [sys.executable] + (["-S"] if sys.flags.no_site else [])


class Failed(Exception):
    pass


class Skipped(Exception):
    """The case cannot run on this machine; the message says why."""


def check(condition, what):
    if not condition:
        raise Failed(what)


def skip(reason):
    raise Skipped(reason)


class Serving:
    """A server of the socketserver kind, `self.server`, answering on a thread of its own while the
    `with` block lasts."""

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def wait_for(what, attempt, timeout=WAIT, interval=0.3, failure=Failed):
    """Calls attempt() until it gives something true, and returns that; raises `failure` after
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = attempt()
        if result:
            return result
        if time.monotonic() > deadline:
            raise failure(f"gave up waiting for {what}")
        time.sleep(interval)


def run(cases, only=None, around=None):
    """Runs each case of `cases` (all of them, or those named in `only`) as around(name, function),
    by default function(). Returns the exit status."""
    around = around or (lambda name, function: function())
    passed, failed, skipped = [], [], []
    for name, function in cases:
        if only and name not in only:
            continue
        doc = (getattr(function, "func", function).__doc__ or "").strip().split("\n")[0]
        print(f"{name}: {doc}" if doc else name, flush=True)
        try:
            around(name, function)
            passed.append(name)
            print(f"PASS {name}", flush=True)
        except Skipped as reason:
            skipped.append(name)
            print(f"SKIP {name}: {reason}", flush=True)
        except Failed as failure:
            failed.append(name)
            print(f"FAIL {name}: {failure}", flush=True)
        except Exception:  # a broken case is a failure too, with where it broke
            failed.append(name)
            print(f"FAIL {name}: {traceback.format_exc()}", flush=True)
    print(f"{len(passed)} passed, {len(failed)} failed, {len(skipped)} skipped"
          + (f" ({', '.join(skipped)})" if skipped else ""), flush=True)
    if failed:
        return 1
    return SKIP if skipped or not passed else 0
