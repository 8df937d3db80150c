#!/usr/bin/env bash
# Instructions per input unit of one conversion, counted with callgrind, for
# every corpus and mode at 1 MiB and 16 MiB, and the ratio of the two counts
# (linear is 16). Usage: bench/count.sh [BUILD_DIR] [LEVEL]
# (LEVEL 1 holds the fast scan to SSE2; without it the processor's best).
set -euo pipefail
build=${1:-build}
level=${2:-}
count=$build/bench/tobrin_count
printf '| path | corpus | mode | instr./unit 1 MiB | instr./unit 16 MiB | 16 MiB / 1 MiB |\n'
printf '|---|---|---|---|---|---|\n'
ir_of() { # path kind mode bytes -> "units instructions"
    local out units
    out=$(mktemp)
    units=$(valgrind --tool=callgrind --callgrind-out-file="$out" "--toggle-collect=EscapeText$1(*" \
        "$count" "$1" "$2" "$3" "$4" ${level:+"$level"} 2>/dev/null)
    echo "$units $(awk '/^totals:/ {print $2}' "$out")"
    rm -f "$out"
}
for path in A W; do
    for kind in prose-lf prose-crlf markup cjk; do
        modes="off"
        [ "$path" = W ] && modes="off held toggled"
        for mode in $modes; do
            read -r u1 i1 <<<"$(ir_of "$path" "$kind" "$mode" 1048576)"
            read -r u16 i16 <<<"$(ir_of "$path" "$kind" "$mode" 16777216)"
            awk -v p="$path" -v k="$kind" -v m="$mode" -v u1="$u1" -v i1="$i1" -v u16="$u16" -v i16="$i16" \
                'BEGIN { printf "| %s | %s | %s | %.2f | %.2f | %.2f |\n", p, k, m, i1/u1, i16/u16, i16/i1 }'
        done
    done
done
