"""This source tree as it is (its commit and its changes not yet committed), copied into a folder
of a test's own, whose build folders are kept from the test's last run for the compiler cache."""

import os
import shutil
import subprocess

from harness import check

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GIT_WAIT = 120


def git(*args, cwd=SOURCE):
    result = subprocess.run(["git", *args], cwd=cwd, capture_output=True, timeout=GIT_WAIT)
    check(result.returncode == 0, f"git {' '.join(args)}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def copy_tree(copy):
    """This tree in `copy`; its build folders are kept."""
    if not os.path.isdir(os.path.join(copy, ".git")):
        os.makedirs(copy, exist_ok=True)
        git("init", "-q", cwd=copy)
    git("fetch", "-q", "--no-tags", SOURCE, "HEAD", cwd=copy)
    git("checkout", "-qf", "--detach", "FETCH_HEAD", cwd=copy)
    git("clean", "-qfdx", "-e", "/build", cwd=copy)
    for path in git("ls-files", "-z", "-m", "-o", "--exclude-standard").decode().split("\0"):
        if not path:
            continue
        there, here = os.path.join(copy, path), os.path.join(SOURCE, path)
        if os.path.lexists(there):
            os.remove(there)
        if os.path.lexists(here):
            os.makedirs(os.path.dirname(there), exist_ok=True)
            shutil.copy2(here, there, follow_symlinks=False)
