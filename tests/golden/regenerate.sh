#!/usr/bin/env bash
# Records tests/golden/expected.txt from the engine and processor sources (plugin/) of a given
# revision: always the straightforward frame-by-frame engine (with any correctness fix it has
# received since), never an optimised one. The tests, build files and DPF are this tree's.
# Usage: tests/golden/regenerate.sh REVISION
#   REVISION: 64ea09e (the straightforward engine), or a branch made from it with a fix applied.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rev=${1:?usage: regenerate.sh REVISION (whose plugin/ holds the straightforward engine)}
dpf="$root/build/dpf/usr/share/dpf"
[ -d "$dpf/distrho" ] || "$root/scripts/setup.sh" all

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$root" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | tar -xf - -C "$tmp"
rm -rf "$tmp/plugin"
git -C "$root" archive "$rev" plugin | tar -xf - -C "$tmp"

cmake -S "$tmp" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DNUVAREK_DPF_DIR="$dpf" >/dev/null
cmake --build "$tmp/build" -j 4 --target golden-tests >/dev/null

commit=$(git -C "$root" rev-parse --short "$rev")
{
    echo "# Hashes (FNV-1a 64) of every segment's output samples and block meters, in the order"
    echo "# case segment audio meters. Recorded by tests/golden/regenerate.sh from plugin/ of $commit."
    "$tmp/build/tests/golden/golden-tests" --print
} > "$root/tests/golden/expected.txt"
echo "regenerate: tests/golden/expected.txt from plugin/ of $commit"
