#!/usr/bin/env python3
"""The npm package tarnik-hwid from the prebuilt addons of one or more build folders:

  npm_package.py OUT BUILD...    OUT/tarnik-hwid-<version>.tgz, by `npm pack`

The package holds the JavaScript (node/), the declarations, its read-me, the first build's
package.json and LICENSE, and each build's node/prebuilds/<platform>-<arch>/tarnik-hwid.node;
its `os` and `cpu` are those of the addons it carries. No install script. The same sources and
addons give the same bytes: npm gives every entry the same time, and the files are put in the
same order with the same modes. dist.py also calls pack() with a signer for the Windows addons.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODE = os.path.join(SOURCE, "node")
FROM_SOURCE = ["index.js", "index.mjs", "index.d.ts", "index.d.mts", "README.md"]
FROM_BUILD = ["package.json", "LICENSE"]
ADDON = "tarnik-hwid.node"


class Failed(Exception):
    pass


def prebuilds(builds):
    """{platform-arch: addon} of the build folders; one platform twice is a mistake."""
    found = {}
    for build in builds:
        folder = os.path.join(build, "node", "prebuilds")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        addons = [n for n in names if os.path.isfile(os.path.join(folder, n, ADDON))]
        if not addons:
            raise Failed(f"{build} has no Node addon (node/prebuilds/*/{ADDON}): build it first")
        for name in addons:
            if name in found:
                raise Failed(f"two builds of {name}: {found[name]} and {build}")
            found[name] = os.path.join(folder, name, ADDON)
    return found


def pack(out, builds, sign=None):
    """Makes the package in OUT and returns its path. sign(source, signed) signs a Windows addon."""
    addons = prebuilds(builds)
    with tempfile.TemporaryDirectory(prefix="tarnik-npm-") as tmp:
        stage = os.path.join(tmp, "package")
        os.makedirs(stage)
        for name in FROM_SOURCE:
            shutil.copyfile(os.path.join(NODE, name), os.path.join(stage, name))
        for name in FROM_BUILD:
            path = os.path.join(builds[0], "node", name)
            if not os.path.isfile(path):
                raise Failed(f"{path} is missing: configure {builds[0]} again")
            shutil.copyfile(path, os.path.join(stage, name))
        manifest_path = os.path.join(stage, "package.json")
        with open(manifest_path) as f:
            manifest = json.load(f)
        platforms = sorted(addons)
        # Where npm is told what the package runs on: only what it carries.
        manifest["os"] = sorted({p.split("-", 1)[0] for p in platforms})
        manifest["cpu"] = sorted({p.split("-", 1)[1] for p in platforms})
        with open(manifest_path, "w") as f:
            json.dump(manifest, f, indent=2)
            f.write("\n")
        for platform in platforms:
            target = os.path.join(stage, "prebuilds", platform, ADDON)
            os.makedirs(os.path.dirname(target))
            if sign and platform.startswith("win32-"):
                sign(addons[platform], target)
            else:
                shutil.copyfile(addons[platform], target)
        for root, dirs, files in os.walk(stage):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o755)
            for name in files:
                os.chmod(os.path.join(root, name), 0o755 if name == ADDON else 0o644)
        os.makedirs(out, exist_ok=True)
        # npm's own settings of this user (a registry, scripts) are not the package's business.
        env = dict(os.environ, npm_config_ignore_scripts="true", npm_config_update_notifier="false",
                   npm_config_fund="false", npm_config_audit="false")
        made = subprocess.run(["npm", "pack", "--json", "--pack-destination", os.path.abspath(out)],
                              cwd=stage, env=env, capture_output=True, text=True, timeout=300)
        if made.returncode != 0:
            raise Failed(f"npm pack failed:\n{made.stderr.strip()}")
        name = json.loads(made.stdout)[0]["filename"]
        return os.path.join(out, name)


def main():
    if len(sys.argv) < 3:
        sys.exit(f"npm_package: {__doc__.strip().splitlines()[2].strip()}")
    try:
        print(pack(sys.argv[1], sys.argv[2:]))
    except Failed as failure:
        sys.exit(f"npm_package: {failure}")


if __name__ == "__main__":
    main()
