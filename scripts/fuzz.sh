#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from the
# starting inputs in fuzz/seeds/ (new inputs go to build-fuzz/corpus/, not there).
# TOBRIN_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

tobrin_need_packages cmake make clang libclang-rt-14-dev
seconds=${TOBRIN_FUZZ_SECONDS:-60}
jobs=$(tobrin_jobs)

tobrin_stage "fuzz: build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_WERROR=ON \
    -DTOBRIN_BUILD_TESTS=OFF -DTOBRIN_BUILD_BENCH=OFF -DTOBRIN_BUILD_FUZZ=ON \
    -DTOBRIN_SANITIZE=fuzzer-no-link,address,undefined
targets=(escape_a escape_w escape_utf8 settings filter folder x11_requests x11_answers)
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

tobrin_stage "fuzz: the targets, ${seconds} s each"
# The targets run side by side, each on a core of its own; each one's output
# goes to a log that is shown when it ends.
logs=$PWD/build-fuzz/logs
mkdir -p "$logs"
pids=()
for target in "${targets[@]}"; do
    # Absolute paths: the targets change the current directory.
    corpus=$PWD/build-fuzz/corpus/$target
    mkdir -p "$corpus"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$PWD/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
        -print_final_stats=1 "$corpus" "$PWD/fuzz/seeds/$target" >"$logs/$target.log" 2>&1 &
    pids+=("$!")
done
failed=0
for i in "${!targets[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== fuzz_${targets[$i]} for ${seconds}s: exit status $status"
    if [ "$status" -ne 0 ]; then
        cat "${logs}/${targets[$i]}.log"
        failed=1
    else
        tail -n 12 "${logs}/${targets[$i]}.log"
    fi
done
tobrin_stage_end
exit "$failed"
