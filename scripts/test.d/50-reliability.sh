#!/usr/bin/env bash
# Tools that find faults, over the engine, the processor and the editor:
#  1. AddressSanitizer with UndefinedBehaviorSanitizer: the whole tree built with clang in
#     build/asan (the plug-in binaries too, for the tests that load them), its ctest suite run there;
#  2. ThreadSanitizer: the concurrency test built in build/tsan and run;
#  3. every libFuzzer harness of build/asan run for a bounded time from its checked-in corpus.
# A crash input is left in build/fuzz/artifacts; add it to tests/fuzz/corpus/<harness>/ as a
# regression case once the fault is mended.
# Usage: scripts/test.d/50-reliability.sh   (NUVAREK_FUZZ_SECONDS sets the time per harness, 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
fuzz_seconds=${NUVAREK_FUZZ_SECONDS:-60}
dpf="$root/build/dpf/usr/share/dpf"
llvm=/usr/lib/llvm-14/bin

export ASAN_SYMBOLIZER_PATH="$llvm/llvm-symbolizer"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure() { # build dir, sanitizer flags, extra cmake args...
    local dir=$1 flags=$2; shift 2
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DNUVAREK_DPF_DIR="$dpf" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$@" >/dev/null
}

echo "reliability: AddressSanitizer + UndefinedBehaviorSanitizer build (build/asan)"
asan="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Coverage instrumentation everywhere, so that the fuzzers see inside the engine and DPF.
configure "$root/build/asan" "$asan -fsanitize=fuzzer-no-link" -DNUVAREK_FUZZERS=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$root/build/asan" -j "$jobs" >/dev/null
# host-valgrind is for the plain build: valgrind cannot run a sanitized program.
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" -E '^(editor-window-.*|host-valgrind)$'
# The editor window tests load Mesa's software OpenGL driver, which leaves blocks behind when it is
# unloaded; LeakSanitizer would report those as leaks, so it is off for these tests alone.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" -R '^editor-window-'

echo "reliability: ThreadSanitizer build of the concurrency test (build/tsan)"
configure "$root/build/tsan" "-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$root/build/tsan" -j "$jobs" --target concurrency-tests >/dev/null
"$root/build/tsan/tests/concurrency/concurrency-tests"

echo "reliability: fuzzing, ${fuzz_seconds} s per harness, the harnesses side by side"
mkdir -p "$root/build/fuzz/artifacts"
fuzz() { # harness binary; its log goes to build/fuzz/NAME.log
    local name
    name=$(basename "$1" -fuzzer)
    mkdir -p "$root/build/fuzz/$name"  # what the run adds; the checked-in corpus stays as it is
    "$1" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        -print_final_stats=1 -artifact_prefix="$root/build/fuzz/artifacts/$name-" \
        "$root/build/fuzz/$name" "$root/tests/fuzz/corpus/$name" >"$root/build/fuzz/$name.log" 2>&1
}
fuzzers=("$root"/build/asan/tests/fuzz/*-fuzzer)
pids=()
for fuzzer in "${fuzzers[@]}"; do
    fuzz "$fuzzer" &
    pids+=($!)
done
failed=0
total=0
for i in "${!fuzzers[@]}"; do
    name=$(basename "${fuzzers[$i]}" -fuzzer)
    log="$root/build/fuzz/$name.log"
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "reliability: $name fuzzer: ${runs:-0} executions, no failure"
        total=$((total + ${runs:-0}))
    else
        grep -v '^#[0-9]' "$log" | tail -n 60
        echo "reliability: $name fuzzer failed; the input is in build/fuzz/artifacts/ (log: $log)" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "reliability: $total fuzz executions in all"
