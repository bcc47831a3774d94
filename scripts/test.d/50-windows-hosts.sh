#!/usr/bin/env bash
# The Windows deliverables under Wine: the host-level tests (build/windows/tests/host/host-tests.exe),
# then the same renders through the Linux and the Windows builds, compared sample by sample.
# Runs headless: a private Wine prefix under build/, no display, Wine's debug output off.
# Usage: scripts/test.d/50-windows-hosts.sh   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=${NUVAREK_WINE:-/usr/lib/wine/wine64}
wineserver=${NUVAREK_WINESERVER:-/usr/lib/wine/wineserver64}
linux="$root/build/linux"
windows="$root/build/windows"
out="$root/build/windows-hosts"

[ -x "$wine" ] || { echo "windows-hosts: $wine is missing (scripts/deps/test-wine.list)" >&2; exit 1; }
export WINEPREFIX="$root/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "windows-hosts: preparing the Wine prefix (once)"
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
fi
trap '"$wineserver" -w' EXIT

winpath() { echo "Z:$1"; }

echo "windows-hosts: host tests under Wine"
NUVAREK_CLAP_PLUGIN=$(winpath "$windows/bin/Nuvarek-Ostrala.clap") \
NUVAREK_VST3_PLUGIN=$(winpath "$windows/bin/Nuvarek-Ostrala.vst3") \
    "$wine" "$windows/tests/host/host-tests.exe" --gtest_brief=1 2>/dev/null

# Each render: name, rate, block size, then options for nuvarek-host render.
renders=(
    "changes 48000 256 --set 20:1=80 --set 40:6=40 --set 60:8=-6 --set 150:9=1"
    "program 44100 64 --program 1 --set 100:5=100"
    "loud 96000 4096 --set 0:0=12 --set 0:4=100 --set 0:5=100 --set 10:7=60"
)
rm -rf "$out"
mkdir -p "$out"
status=0
for r in "${renders[@]}"; do
    read -r name rate block opts <<<"$r"
    signal="$out/$name-in.f32"
    "$linux/tests/host/nuvarek-host" signal "$signal" "$rate" "$rate"
    for format in clap vst3; do
        lin="$linux/bin/Nuvarek-Ostrala.$format"
        win="$windows/bin/Nuvarek-Ostrala.$format"
        # shellcheck disable=SC2086
        "$linux/tests/host/nuvarek-host" render "$format" "$lin" "$signal" "$out/$name-$format-linux.f32" \
            --rate "$rate" --block "$block" --meters "$out/$name-$format-linux.txt" $opts
        # shellcheck disable=SC2086
        "$wine" "$windows/tests/host/nuvarek-host.exe" render "$format" "$(winpath "$win")" "$(winpath "$signal")" \
            "$(winpath "$out/$name-$format-windows.f32")" --rate "$rate" --block "$block" \
            --meters "$(winpath "$out/$name-$format-windows.txt")" $opts 2>/dev/null
        # The Windows C library may round powf, log10f and tanhf differently in the last bits:
        # samples within 1e-6, meters (dB, after log10f) within 1e-5 dB.
        "$linux/tests/host/nuvarek-host" compare "$out/$name-$format-linux.f32" "$out/$name-$format-windows.f32" 1e-6 \
            || status=1
        "$linux/tests/host/nuvarek-host" compare "$out/$name-$format-linux.txt" "$out/$name-$format-windows.txt" 1e-5 \
            || status=1
    done
    # Both formats of one build render the same sound, but for a program: the VST3 host selects it
    # in the edit controller and the processor gets its values with the first block, gliding to them.
    if [[ "$opts" != *--program* ]]; then
        "$linux/tests/host/nuvarek-host" compare "$out/$name-clap-linux.f32" "$out/$name-vst3-linux.f32" 1e-6 \
            || status=1
    fi
done
exit $status
