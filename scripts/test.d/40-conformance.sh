#!/usr/bin/env bash
# The conformance suites of the hosts' makers on the Linux deliverables, from the folder that
# NUVAREK_VALIDATORS names (skipped, in one line, without it): Steinberg's VST3 validator (normal
# and extensive runs), pluginval at strictness 10 with its editor tests under Xvfb (in its fixed
# order and in three seeded random orders), and clap-validator. Fails on any failed test, any
# clap-validator warning (a test timed by the wall clock counts only when it fails three runs in a
# row), and anything the plug-in prints from a host's audio-thread entry points (found by
# tests/conformance/OutputProbe.cpp, preloaded into every suite). The suites' output is kept in
# build/conformance.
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

for run in normal extensive; do
    flag=""; [ "$run" = normal ] || flag=-e
    # shellcheck disable=SC2086
    "$dir/vst3-validator" $flag "$vst3" >"$out/vst3-$run.txt" 2>&1 || true
    result=$(grep -E '^Result: ' "$out/vst3-$run.txt" | tail -n 1)
    echo "conformance: VST3 validator, $run run: ${result:-no result}"
    [[ "$result" =~ ^Result:\ [0-9]+\ tests\ passed,\ 0\ tests\ failed ]] || fail "VST3 validator, $run run failed"
done

# pluginval in its fixed order, then in random orders drawn from fixed seeds: the same orders on
# every run, in which a fault that rests on what an earlier test left behind shows up.
pluginval_run() { # output file, what the run is, pluginval's options
    local file=$1 what=$2
    shift 2
    if xvfb-run -a "$dir/pluginval" --strictness-level 10 "$@" --validate "$vst3" >"$file" 2>&1; then
        echo "conformance: pluginval, $what: passed"
    else
        grep -E 'FAILED|!!!' "$file" | head -n 20 || true
        fail "pluginval, $what, failed"
    fi
}
pluginval_run "$out/pluginval.txt" "strictness 10 with its editor tests"
for seed in 0x6de62dc 0x1 0x2a; do
    pluginval_run "$out/pluginval-random-$seed.txt" "random order from seed $seed, 3 repeats" \
        --random-seed "$seed" --repeat 3 --randomise
done

# clap-validator, one test at a time: its scan-time test measures the plug-in against 100 ms, and
# should not measure the other tests' load. param-set-wrong-namespace is left out: after one block
# it compares every parameter with its value before, the read-only meters too, and a meter moves
# with any block (-90 dB at rest, the floor level -89.99999 dB after silence). The host test
# ClapParameters.EventsOfAnotherEventSpaceChangeNothing checks the ten controls instead.
# All of it on one processor (the last this stage may use): moves between processors spread the
# ratio of process-audio-denormals' two timed passes up to 3.1, 5 warnings in 60 runs of it here;
# held on one processor it stayed at 1.93 or below in 60 runs.
cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
clap_validate() { # JSON output file, clap-validator's options
    local file=$1
    shift
    taskset -c "$cpu" "$dir/clap-validator" validate --json --jobs 1 --hide-output "$@" "$clap" \
        </dev/null >"$file" 2>>"$out/clap-validator.log" || true
}
clap_results() { # JSON output file: a line per test, with its name, status and details
    jq -r '.results[] | [(.test | to_entries[0].value.test), .status.code, (.status.details // "" | gsub("\\s+"; " "))]
           | @tsv' "$1" 2>/dev/null || true
}
# The verdicts of these rest on wall-clock time: process-audio-denormals compares two timed passes
# that include the validator's own making of the subnormal input, and scan-time holds the scan to
# 100 ms. One that fails or warns runs again alone, up to three runs in all, and counts as passed
# when one of them passes. Every run's figure is printed.
timed='^(process-audio-denormals|scan-time)$'
figure() { # the validator names the denormal ratio only above 1.2
    if [ "$test" = process-audio-denormals ] && [ "$code" = success ] && [ -z "$details" ]; then
        details="at most 1.2x longer on denormals; the validator names no figure below that"
    fi
}
: >"$out/clap-validator.log"
clap_validate "$out/clap-validator.json" --exclude '^param-set-wrong-namespace$'
clap_results "$out/clap-validator.json" >"$out/clap-validator.txt"
declare -A verdicts=([success]=0 [failed]=0 [crashed]=0 [warning]=0 [skipped]=0)
while IFS=$'\t' read -r test code details; do
    if [[ "$test" =~ $timed ]]; then
        run=1
        figure
        echo "conformance: clap-validator $test, run $run: $code${details:+ ($details)}"
        while [[ "$code" = warning || "$code" = failed ]] && [ $run -lt 3 ]; do
            run=$((run + 1))
            clap_validate "$out/clap-validator-$test-$run.json" --include "^$test\$"
            IFS=$'\t' read -r _ code details < <(clap_results "$out/clap-validator-$test-$run.json") || code=none
            figure
            echo "conformance: clap-validator $test, run $run: $code${details:+ ($details)}"
        done
    fi
    [ "$code" = success ] || [ "$code" = skipped ] || echo "conformance: clap-validator $test: $code${details:+ ($details)}"
    verdicts[$code]=$(( ${verdicts[$code]:-0} + 1 ))
done <"$out/clap-validator.txt"
run_count=$(wc -l <"$out/clap-validator.txt")
bad=$(( run_count - verdicts[success] - verdicts[skipped] ))
echo "conformance: clap-validator: $run_count tests run, ${verdicts[success]} passed, $(( bad - verdicts[warning] )) failed," \
     "${verdicts[warning]} warnings, ${verdicts[skipped]} skipped"
[ "$run_count" -gt 0 ] || fail "clap-validator gave no results"
[ "$bad" -eq 0 ] || fail "clap-validator reported failures or warnings"

unset LD_PRELOAD
prints=0; [ -f "$NUVAREK_PROBE_LOG" ] && prints=$(wc -l < "$NUVAREK_PROBE_LOG")
if "$root/tests/conformance/audio-thread-output.sh" "$NUVAREK_PROBE_LOG"; then
    echo "conformance: $prints print(s) by the plug-in, none from a host's audio thread"
else
    fail "the plug-in printed on a host's audio thread"
fi
exit $status
