#!/usr/bin/env bash
# tobrin's 8-bit escaper (EscapeTextA) as this tree builds it, beside the same
# escaper built from an earlier commit and pulldown-cmark's SIMD escape_html,
# in one run over the same corpus files: prose with LF line ends, the same
# words with CR LF, markup (CR LF, some lone LF and CR) and cjk (CR LF), at
# 1 MiB and 16 MiB. Builds the earlier commit from `git archive` in
# BUILD_DIR/base-COMMIT (adding bench/time_escape.cpp when it has none), and
# pulldown-cmark's harness with bench/peers.sh when BUILD_DIR has none yet.
# Runs every escaper in turn for a number of rounds pinned to two cores and
# prints a Markdown table of the best run of each.
#   bench/scan_compare.sh [--base COMMIT] [--rounds N] [--cores LIST] [BUILD_DIR]
# (defaults: ebcceaa, 5 rounds, cores 0,1, BUILD_DIR build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

base=ebcceaa
rounds=5
cores=0,1
min_time=0.25
build=""
while [ $# -gt 0 ]; do
    case $1 in
    --base)
        base=$2
        shift 2
        ;;
    --rounds)
        rounds=$2
        shift 2
        ;;
    --cores)
        cores=$2
        shift 2
        ;;
    -*)
        echo "usage: $0 [--base COMMIT] [--rounds N] [--cores LIST] [BUILD_DIR]" >&2
        exit 2
        ;;
    *)
        build=$1
        shift
        ;;
    esac
done
build=${build:-build}
jobs=${PEERS_JOBS:-6}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOBRIN_BUILD_BENCH=ON >&2
fi
cmake --build "$build" -j "$jobs" --target tobrin_write_corpus tobrin_time_escape >&2

# The earlier commit's sources and build, beside this tree's.
base_src=$build/base-$base-src
base_build=$build/base-$base
if [ ! -d "$base_src" ]; then
    mkdir -p "$base_src"
    git -C "$root" archive "$base" | tar -x -C "$base_src"
    if [ ! -f "$base_src/bench/time_escape.cpp" ]; then
        cp "$root/bench/time_escape.cpp" "$base_src/bench/"
        printf '%s\n' "add_executable(tobrin_time_escape time_escape.cpp)" \
            "target_link_libraries(tobrin_time_escape PRIVATE tobrin_corpus tobrin_warnings)" \
            >>"$base_src/bench/CMakeLists.txt"
    fi
fi
if [ ! -f "$base_build/CMakeCache.txt" ]; then
    cmake -S "$base_src" -B "$base_build" -DCMAKE_BUILD_TYPE=Release -DTOBRIN_BUILD_TESTS=OFF \
        -DTOBRIN_BUILD_BENCH=ON >&2
fi
cmake --build "$base_build" -j "$jobs" --target tobrin_time_escape >&2

peers=$build/peers-rust/target/release/tobrin-peers
if [ ! -x "$peers" ]; then
    "$root/bench/peers.sh" --rounds 1 --sizes 4096 --cores "$cores" "$build" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds=(prose-lf prose-crlf markup cjk)
sizes=(1048576 16777216)
files=()
for size in "${sizes[@]}"; do
    for kind in "${kinds[@]}"; do
        "$build/bench/tobrin_write_corpus" A "$kind" "$size" "$work/$kind.$size"
        files+=("$work/$kind.$size")
    done
done

for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    for level in 2 1; do
        taskset -c "$cores" "$base_build/bench/tobrin_time_escape" "$level" "$min_time" \
            "${files[@]}" | sed 's/^/then-/' >>"$work/times"
        taskset -c "$cores" "$build/bench/tobrin_time_escape" "$level" "$min_time" \
            "${files[@]}" | sed 's/^/now-/' >>"$work/times"
    done
    taskset -c "$cores" "$peers" "$min_time" "${files[@]}" >>"$work/times"
done

python3 - "$work/times" "$rounds" "$base" "${kinds[*]}" "${sizes[*]}" <<'PY'
import sys

times, rounds, base, kinds, sizes = sys.argv[1:]
kinds = kinds.split()
sizes = [int(s) for s in sizes.split()]
best = {}
cb_of = {}
for line in open(times):
    fields = line.rstrip("\n").split("\t")
    if fields[0] == "ssse3":
        continue
    escaper, path, cb, ns = fields
    kind, size = path.rsplit("/", 1)[1].rsplit(".", 1)
    key = (escaper, kind, int(size))
    best[key] = min(best.get(key, float("inf")), int(ns))
    cb_of[(kind, int(size))] = int(cb)


def rate(escaper, kind, size):
    return cb_of[(kind, size)] / best[(escaper, kind, size)]  # bytes/ns = 10^9 B/s


print(f"`EscapeTextA` in input bytes per second (10^9/s), built from {base} (then) and from "
      "this tree (now), beside pulldown-cmark's `escape_html` with its SSSE3 scan (which "
      "rewrites only < > & \"), over the same files: prose-lf (LF line ends), prose-crlf "
      "(the same words with CR LF), markup (CR LF, some lone LF and CR) and cjk (CR LF), "
      "memory to memory (the input read from one buffer, the output written into another "
      "kept from run to run; `EscapeTextA` also finds the input's end). "
      f"Best of {rounds} round(s), each running every escaper in turn on the same two cores.")
print()
print("| corpus | size | then AVX2 | now AVX2 | now / then | then SSE2 | now SSE2 | now / then "
      "| pulldown-cmark | now AVX2 / pulldown-cmark | now SSE2 / pulldown-cmark |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for size in sizes:
    for kind in kinds:
        t2, n2 = rate("then-2", kind, size), rate("now-2", kind, size)
        t1, n1 = rate("then-1", kind, size), rate("now-1", kind, size)
        pc = rate("pulldown-cmark", kind, size)
        print(f"| {kind} | {size >> 20} MiB | {t2:.2f} | {n2:.2f} | {n2 / t2:.2f} | {t1:.2f} "
              f"| {n1:.2f} | {n1 / t1:.2f} | {pc:.2f} | {n2 / pc:.2f} | {n1 / pc:.2f} |")
PY
