#!/usr/bin/env bash
# Regenerates every table of docs/performance.md in one run: the escapers'
# throughput (bench/table.py), instructions per unit (bench/count.sh), the
# references (bench/refs.py), the 8-bit scan against 0.3.1's
# (bench/scan_compare.sh), beside other HTML escapers (bench/peers.sh),
# tobrin-filter against cat (bench/filter.sh) and the whole run
# (bench/whole_run.py). Each table goes between its markers in the page,
# '<!-- NAME table: COMMAND -->' and '<!-- end of NAME table -->'
# (bench/put_table.py); a table whose script fails leaves the page as it was.
#   bench/performance.sh [BUILD_DIR] [PAGE]
#   (defaults: build-bench, docs/performance.md)
# BUILD_DIR is configured as a RelWithDebInfo tree with the benchmarks when
# it is not one yet. CORES (default 0,1) are the cores the timed runs are
# held to; FILTER_MIB (default 1024) the size of each tobrin-filter corpus.
# Takes about half an hour; installs what it needs as root (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
page=${2:-docs/performance.md}
cores=${CORES:-0,1}
filter_mib=${FILTER_MIB:-1024}
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
tobrin_need_packages cmake g++ libbenchmark-dev hyperfine valgrind time python3
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >/dev/null

# Runs the command after the table's name and puts what it prints into the
# page; the page is written only once the command has succeeded.
table() { # name command...
    local name=$1 out
    shift
    echo "$name: $*" >&2
    out=$(mktemp)
    if "$@" >"$out"; then
        bench/put_table.py "$page" "$name" <"$out"
    else
        echo "$name: failed; its table is left as it was" >&2
    fi
    rm -f "$out"
}
table escapers taskset -c "$cores" bench/table.py "$build"
table instructions bench/count.sh "$build"
table references taskset -c "$cores" bench/refs.py "$build"
table scan-compare bench/scan_compare.sh --cores "$cores" "$build"
table peers bench/peers.sh --cores "$cores" "$build"
table filter taskset -c "$cores" bench/filter.sh "$build" "$filter_mib" 5
table whole-run taskset -c "$cores" bench/whole_run.py "$build"
echo "done: $page" >&2
