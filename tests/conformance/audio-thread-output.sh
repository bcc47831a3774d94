#!/usr/bin/env bash
# Reads a log of tests/conformance/OutputProbe.cpp and prints each call stack of the plug-in's
# prints that runs through one of a host's audio-thread entry points into DPF's wrappers (VST3
# process and set_processing, CLAP process, start/stop_processing, reset and params.flush), with
# its first message. The function names come from the plug-in files' symbol tables (addr2line).
# An entry point that ends in a tail call leaves no frame of its own, so the member functions they
# hand over to count as well.
# Exits 1 when there is any such print, 0 when there is none (or no log).
# Usage: audio-thread-output.sh LOG
set -euo pipefail
log=${1:?usage: audio-thread-output.sh LOG}
[ -s "$log" ] || exit 0
entry='dpf_audio_processor::(process|set_processing)\(|PluginVst3::(process|setProcessing)\('
entry+='|clap_plugin_(process|start_processing|stop_processing|reset|params_flush)\(|PluginCLAP::(process|flushParameters)\('

found=0
# One line per distinct call stack, with its first message.
while IFS=$'\t' read -r message frames; do
    names=""
    for frame in $frames; do
        module=${frame%+0x*}
        offset=$(( ${frame##*+} - 1 ))  # a return address: the call is just before it
        names+="$(addr2line -f -C -e "$module" "$(printf '0x%x' "$offset")" | head -n 1)"$'\n'
    done
    if grep -q -E "$entry" <<<"$names"; then
        echo "audio thread printed: $message"
        grep -E "$entry" <<<"$names" | head -n 1 | sed 's/^/    from /'
        found=1
    fi
done < <(awk -F '\t' '!seen[$2]++' "$log")
exit $found
