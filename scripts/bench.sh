#!/usr/bin/env bash
# Builds and runs the benchmark of the audio path: CPU time per stereo frame, real-time factor,
# allocations and locks inside the blocks, then instructions per frame (bench/README.md).
# Usage: scripts/bench.sh            the full run (a couple of minutes)
#        scripts/bench.sh --smoke    tiny durations: checks that it all works, measures nothing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
smoke=""
[ "${1:-}" = "--smoke" ] && smoke=--smoke

"$root/scripts/setup.sh" all
dpf="$root/build/dpf/usr/share/dpf"
if [ ! -f "$root/build/linux/CMakeCache.txt" ]; then  # as scripts/build.sh configures it
    cmake -S "$root" -B "$root/build/linux" -DCMAKE_BUILD_TYPE=Release -DNUVAREK_DPF_DIR="$dpf" -DNUVAREK_WITH_UI=ON >/dev/null
fi
cmake --build "$root/build/linux" -j 4 --target nuvarek-bench >/dev/null

echo "bench: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(c++ --version | head -n 1)"
"$root/build/linux/bench/nuvarek-bench" $smoke
echo
if [ -n "$smoke" ]; then
    "$root/scripts/bench-instructions.sh" 4800
else
    "$root/scripts/bench-instructions.sh"
fi
