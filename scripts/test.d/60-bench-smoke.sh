#!/usr/bin/env bash
# The benchmark as a short smoke run: it builds, runs, finds no allocation or lock in a block, and
# the instruction count works. Nothing here is timed or compared with a figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/bench.sh" --smoke
