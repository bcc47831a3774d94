#!/usr/bin/env bash
# Builds the four deliverables into dist/: Linux and Windows x86-64, each a VST3 bundle and a CLAP.
# Usage: scripts/build.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc); [ "$jobs" -le 4 ] || jobs=4  # a shared machine: at most 4 jobs

"$root/scripts/setup.sh" "${NUVAREK_SETUP:-build}"
dpf="$root/build/dpf/usr/share/dpf"

configure_and_build() { # name, extra cmake args...
    local name=$1; shift
    cmake -S "$root" -B "$root/build/$name" -DCMAKE_BUILD_TYPE=Release -DNUVAREK_DPF_DIR="$dpf" -DNUVAREK_WITH_UI=ON "$@" >/dev/null
    cmake --build "$root/build/$name" -j "$jobs"
}

configure_and_build linux
configure_and_build windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

for os in linux windows; do
    rm -rf "$root/dist/$os"
    mkdir -p "$root/dist/$os"
    cp -r "$root/build/$os/bin/Nuvarek-Ostrala.vst3" "$root/build/$os/bin/Nuvarek-Ostrala.clap" "$root/dist/$os/"
done
echo "build: deliverables in $root/dist/linux and $root/dist/windows"
