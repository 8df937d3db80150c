#!/usr/bin/env bash
# tobrin-filter against cat, in one hyperfine run per corpus: the same bytes
# from the same file into the same sink (a pipe read by a second cat), for
# prose (LF and CR LF line ends), markup and cjk, with --refs=none and --refs=non-ascii. Prints a
# Markdown table of the best of ten runs and the ratio to cat, then the peak
# resident memory of tobrin-filter over 1 GiB of prose piped in.
#   bench/filter.sh [BUILD_DIR] [MIB]      (defaults: build, 256)
set -euo pipefail
build=${1:-build}
mib=${2:-256}
filter=$(realpath "$build/tobrin-filter")
corpus=$build/bench/tobrin_write_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '| corpus | cat | tobrin-filter --refs=none | × cat | --refs=non-ascii | × cat |\n'
printf '|---|---|---|---|---|---|\n'
for kind in prose-lf prose-crlf markup cjk; do
    "$corpus" A "$kind" $((mib * 1024 * 1024)) "$work/$kind"
    hyperfine --style none --warmup 1 --runs 10 --export-json "$work/$kind.json" \
        "cat <$work/$kind | cat >/dev/null" \
        "$filter --no-settings <$work/$kind | cat >/dev/null" \
        "$filter --no-settings --refs=non-ascii <$work/$kind | cat >/dev/null" >/dev/null
    python3 - "$work/$kind.json" "$kind" <<'PY'
import json, sys
means = [r["min"] for r in json.load(open(sys.argv[1]))["results"]]
cat, none, held = means
print(f"| {sys.argv[2]} | {cat:.3f} s | {none:.3f} s | {none / cat:.2f} | {held:.3f} s | {held / cat:.2f} |")
PY
    [ "$kind" = prose-lf ] || rm -f "$work/$kind"
done

# 1 GiB from the prose corpus over and over, through a pipe.
repeats=$(((1024 + mib - 1) / mib))
for _ in $(seq "$repeats"); do cat "$work/prose-lf"; done | head -c $((1024 * 1024 * 1024)) |
    /usr/bin/time -f '%M' -o "$work/rss" "$filter" --no-settings >/dev/null
echo
echo "peak resident memory over 1 GiB of prose-lf: $(cat "$work/rss") KiB"
