#!/usr/bin/env bash
# Instructions per stereo frame of the audio path, counted by callgrind: the bench renders N frames
# (48000 Hz, 512-frame blocks, the synthetic voice or subnormal input) and 0 frames, only
# benchRenderBlocks is counted, and the difference is divided by N. Instruction counts are stable
# where wall time is not.
# Usage: scripts/bench-instructions.sh [FRAMES]     (default 192000, 4 s; needs a built build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-192000}
bench="$root/build/linux/bench/nuvarek-bench"
[ -x "$bench" ] || { echo "bench-instructions: build first (scripts/bench.sh builds it)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "bench-instructions: valgrind missing (scripts/setup.sh all)" >&2; exit 1; }

collected() { # path scenario frames
    valgrind --tool=callgrind --toggle-collect=benchRenderBlocks --callgrind-out-file=/dev/null \
        "$bench" --render "$1" "$2" "$3" 512 2>&1 | sed -n 's/.*Collected : //p'
}

printf '%-8s %-28s %14s\n' path scenario instr/frame
# Subnormal input only through run, which flushes subnormals as every block of a host does.
for run in "run voice" "run moving" "run subnormal" "engine voice" "engine moving"; do
    read -r path scenario <<<"$run"
    full=$(collected "$path" "$scenario" "$frames")
    empty=$(collected "$path" "$scenario" 0)
    [ -n "$full" ] && [ -n "$empty" ] || { echo "bench-instructions: callgrind gave no count" >&2; exit 1; }
    case $scenario in
        voice) label="voice, defaults" ;;
        moving) label="voice, every control moving" ;;
        subnormal) label="subnormal input" ;;
    esac
    awk -v p="$path" -v s="$label" -v a="$full" -v b="$empty" -v n="$frames" \
        'BEGIN { printf "%-8s %-28s %14.1f\n", p, s, (a - b) / n }'
done
