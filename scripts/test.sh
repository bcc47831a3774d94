#!/usr/bin/env bash
# Installs what is missing, builds the deliverables and every test, and runs them all:
# the CTest suite of the Linux build, then each further stage in scripts/test.d/ in name order.
# Exits non-zero on any failure.
# Usage: scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

NUVAREK_SETUP=all "$root/scripts/build.sh"
ctest --test-dir "$root/build/linux" --output-on-failure -j "$(nproc)"

shopt -s nullglob
for stage in "$root"/scripts/test.d/*.sh; do
    echo "test: stage $(basename "$stage")"
    "$stage"
done
