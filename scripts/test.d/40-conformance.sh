#!/usr/bin/env bash
# The conformance suites of the hosts' makers on the Linux deliverables, from the folder that
# NUVAREK_VALIDATORS names (skipped, in one line, without it): Steinberg's VST3 validator (normal
# and extensive runs), pluginval at strictness 10 with its editor tests under Xvfb, and
# clap-validator. Fails on any failed test, any clap-validator warning, and anything the plug-in
# prints from a host's audio-thread entry points (found by tests/conformance/OutputProbe.cpp,
# preloaded into every suite). The suites' output is kept in build/conformance.
# Usage: NUVAREK_VALIDATORS=DIR scripts/test.d/40-conformance.sh   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${NUVAREK_VALIDATORS:-}
if [ -z "$dir" ]; then
    echo "conformance: skipped (NUVAREK_VALIDATORS names no folder of validators)"
    exit 0
fi
for tool in vst3-validator pluginval clap-validator; do
    [ -x "$dir/$tool" ] || { echo "conformance: no $tool in $dir" >&2; exit 1; }
done

vst3="$root/dist/linux/Nuvarek-Ostrala.vst3"
clap="$root/dist/linux/Nuvarek-Ostrala.clap"
out="$root/build/conformance"
rm -rf "$out"
mkdir -p "$out"
export LD_PRELOAD="$root/build/linux/tests/conformance/output-probe.so"
export NUVAREK_PROBE_LOG="$out/plugin-prints.log" NUVAREK_PROBE_MODULE=Nuvarek-Ostrala
[ -f "$LD_PRELOAD" ] || { echo "conformance: $LD_PRELOAD is not built" >&2; exit 1; }

status=0
fail() { echo "conformance: $1 (output in $out)"; status=1; }
plain() { sed 's/\x1b\[[0-9;]*m//g' "$1"; }

for run in normal extensive; do
    flag=""; [ "$run" = normal ] || flag=-e
    # shellcheck disable=SC2086
    "$dir/vst3-validator" $flag "$vst3" >"$out/vst3-$run.txt" 2>&1 || true
    result=$(grep -E '^Result: ' "$out/vst3-$run.txt" | tail -n 1)
    echo "conformance: VST3 validator, $run run: ${result:-no result}"
    [[ "$result" =~ ^Result:\ [0-9]+\ tests\ passed,\ 0\ tests\ failed ]] || fail "VST3 validator, $run run failed"
done

if xvfb-run -a "$dir/pluginval" --strictness-level 10 --validate "$vst3" >"$out/pluginval.txt" 2>&1; then
    echo "conformance: pluginval, strictness 10 with its editor tests: passed"
else
    grep -E 'FAILED' "$out/pluginval.txt" | head -n 20 || true
    fail "pluginval failed"
fi

# One test at a time: its scan-time test measures the plug-in against 100 ms, and should not
# measure the other tests' load. param-set-wrong-namespace is left out: after one block it compares
# every parameter with its value before, the read-only meters too, and a meter moves with any block
# (-90 dB at rest, the floor level -89.99999 dB after silence). The host test
# ClapParameters.EventsOfAnotherEventSpaceChangeNothing checks the ten controls instead.
"$dir/clap-validator" validate --jobs 1 --hide-output --exclude '^param-set-wrong-namespace$' "$clap" \
    >"$out/clap-validator.txt" 2>&1 || true
summary=$(plain "$out/clap-validator.txt" | grep -E '^[0-9]+ tests run' | tail -n 1)
echo "conformance: clap-validator: ${summary:-no summary}"
if ! [[ "$summary" =~ ,\ 0\ failed,\ 0\ warnings, ]]; then
    plain "$out/clap-validator.txt" | grep -E 'FAILED|WARNING|ERROR|WARN' | head -n 20 || true
    fail "clap-validator reported failures or warnings"
fi

unset LD_PRELOAD
prints=0; [ -f "$NUVAREK_PROBE_LOG" ] && prints=$(wc -l < "$NUVAREK_PROBE_LOG")
if "$root/tests/conformance/audio-thread-output.sh" "$NUVAREK_PROBE_LOG"; then
    echo "conformance: $prints print(s) by the plug-in, none from a host's audio thread"
else
    fail "the plug-in printed on a host's audio thread"
fi
exit $status
