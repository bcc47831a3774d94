#!/usr/bin/env bash
# The output probe and audio-thread-output.sh find a print on the audio thread and pass over one
# on the main thread: probe-trigger makes one of each in DPF's VST3 wrapper.
# Usage: probe-selftest.sh PROBE.so TRIGGER BUNDLE.vst3 WORKDIR
set -euo pipefail
probe=$1 trigger=$2 bundle=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
log="$work/probe-selftest.log"
rm -f "$log"
LD_PRELOAD="$probe" NUVAREK_PROBE_LOG="$log" NUVAREK_PROBE_MODULE=Nuvarek-Ostrala "$trigger" "$bundle" 2>/dev/null

[ "$(wc -l < "$log")" -eq 2 ] || { echo "expected two prints in the log:"; cat "$log"; exit 1; }
if report=$("$here/audio-thread-output.sh" "$log"); then
    echo "the print inside process was not found"; exit 1
fi
echo "$report"
grep -q 'nframes <= fDummyAudioBufferSize' <<<"$report" || { echo "the wrong print was reported"; exit 1; }
grep -q -E "(dpf_audio_processor|PluginVst3)::process" <<<"$report" || { echo "no entry point named"; exit 1; }
if grep -q 'index < fParameterCount' <<<"$report"; then
    echo "the main thread's print was reported as an audio-thread one"; exit 1
fi
echo "probe: 1 of 2 prints reported, the one from process"
