#!/usr/bin/env bash
# tobrin-filter against cat, in one hyperfine run per corpus: the same bytes
# from the same file into the same sink (a pipe read by a second cat), for
# prose (LF and CR LF line ends), markup and cjk (CR LF, markup with some lone
# LF and CR), with --refs=none (line ends written as LF, then as CR LF with
# --crlf), --refs=non-ascii and --refs=unrepresentable (code page 1252). The
# floor, cat, reads the file and writes every byte into the pipe unchanged;
# for the reference modes, whose output is larger, cat of a file as large as
# the --refs=non-ascii output is the second floor. Prints a Markdown table of
# the best of RUNS runs and the ratios to cat, with the peak resident memory
# of each mode over 1 GiB of the corpus piped in. With BASE_BUILD_DIR the
# --refs=none runs of the tobrin-filter built there come in the same runs, as
# two more columns.
#   bench/filter.sh [BUILD_DIR] [MIB] [RUNS] [BASE_BUILD_DIR]
#   (defaults: build, 256, 10, none)
set -euo pipefail
build=${1:-build}
mib=${2:-256}
runs=${3:-10}
base=${4:-}
filter=$(realpath "$build/tobrin-filter")
base_filter=${base:+$(realpath "$base/tobrin-filter")}
corpus=$build/bench/tobrin_write_corpus
# The corpora in memory where there is a tmpfs for them, so that none of their
# pages is read from the disk again during the runs.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "tobrin-filter through a pipe ($mib MiB of each corpus, best of $runs runs): prose-lf has LF"
echo "line ends, prose-crlf, markup and cjk CR LF (markup also some lone LF and CR); the floor,"
echo "cat, copies the file into the same pipe unchanged; for the reference modes also cat of a"
echo "file as large as the --refs=non-ascii output (its size beside it, × the input). Peak memory"
echo "(maximum resident set) of each mode over 1 GiB piped in: none / non-ascii / unrepresentable."
echo
header='| corpus | cat | --refs=none | × cat | --refs=none --crlf | × cat | --refs=non-ascii | × cat | --refs=unrepresentable | × cat | cat of the non-ascii output (size × input) | peak RSS |'
rule='|---|---|---|---|---|---|---|---|---|---|---|---|'
if [ -n "$base" ]; then
    echo "The base columns: tobrin-filter built in $base, in the same runs."
    echo
    header+=' base --refs=none, × cat | base --crlf, × cat |'
    rule+='---|---|'
fi
echo "$header"
echo "$rule"
# 1 GiB from a corpus over and over, through a pipe, into tobrin-filter with
# the options given; prints its peak resident memory in KiB.
rss_over_gib() { # kind options...
    local kind=$1
    shift
    local repeats=$(((1024 + mib - 1) / mib))
    for _ in $(seq "$repeats"); do cat "$work/$kind"; done | head -c $((1024 * 1024 * 1024)) |
        /usr/bin/time -f '%M' -o "$work/rss" "$filter" --no-settings "$@" >/dev/null
    cat "$work/rss"
}
for kind in prose-lf prose-crlf markup cjk; do
    "$corpus" A "$kind" $((mib * 1024 * 1024)) "$work/$kind"
    "$filter" --no-settings --refs=non-ascii <"$work/$kind" >"$work/out"
    # Written back before the runs (where it is on a disk): the write-back
    # would fall on the first.
    sync "$work/$kind" "$work/out"
    commands=("cat <$work/$kind | cat >/dev/null"
        "$filter --no-settings <$work/$kind | cat >/dev/null"
        "$filter --no-settings --crlf <$work/$kind | cat >/dev/null"
        "$filter --no-settings --refs=non-ascii <$work/$kind | cat >/dev/null"
        "$filter --no-settings --refs=unrepresentable <$work/$kind | cat >/dev/null"
        "cat <$work/out | cat >/dev/null")
    if [ -n "$base" ]; then
        commands+=("$base_filter --no-settings <$work/$kind | cat >/dev/null"
            "$base_filter --no-settings --crlf <$work/$kind | cat >/dev/null")
    fi
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/$kind.json" \
        "${commands[@]}" >/dev/null
    rss="$(rss_over_gib "$kind") / $(rss_over_gib "$kind" --refs=non-ascii) / $(rss_over_gib "$kind" --refs=unrepresentable) KiB"
    python3 - "$work/$kind.json" "$kind" "$(stat -c %s "$work/out")" "$(stat -c %s "$work/$kind")" "$rss" <<'PY'
import json, sys
times = [r["min"] for r in json.load(open(sys.argv[1]))["results"]]
cat, lf, crlf, held, toggled, out = times[:6]
size = int(sys.argv[3]) / int(sys.argv[4])
row = (f"| {sys.argv[2]} | {cat:.3f} s | {lf:.3f} s | {lf / cat:.2f} | {crlf:.3f} s "
       f"| {crlf / cat:.2f} | {held:.3f} s | {held / cat:.2f} | {toggled:.3f} s "
       f"| {toggled / cat:.2f} | {out:.3f} s ({size:.2f}) | {sys.argv[5]} |")
for t in times[6:]:
    row += f" {t:.3f} s, {t / cat:.2f} |"
print(row)
PY
    rm -f "$work/$kind" "$work/out"
done
