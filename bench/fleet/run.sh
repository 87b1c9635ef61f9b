#!/usr/bin/env bash
# The fleet: 50 crafted hosts collected by ansible-playbook over ssh (root; said so otherwise).
set -euo pipefail
cd "$(dirname "$0")/../.."
tarball=$(ls build/linux/tarnik-hwid-*.tar.gz 2>/dev/null | head -n 1)
[[ -n $tarball ]] || { echo "fleet: not measured: no collection built in build/linux (ansible-core missing?)"; exit 0; }
exec python3 bench/fleet/collect.py build/linux/tarnik-hwid "$tarball"
