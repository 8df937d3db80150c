#!/usr/bin/env bash
# tobrin-filter against cat, in one hyperfine run per corpus: the same bytes
# from the same file into the same sink (a pipe read by a second cat), for
# prose (LF and CR LF line ends), markup and cjk (CR LF), with --refs=none,
# --refs=non-ascii and --refs=unrepresentable (code page 1252). Prints a
# Markdown table of the best of ten runs and the ratio to cat of the input;
# then, as the floor of the reference modes, cat of a file as large as the
# --refs=non-ascii output through the same pipe; then the peak resident
# memory of tobrin-filter over 1 GiB of prose piped in, and of each reference
# mode over 1 GiB of cjk.
#   bench/filter.sh [BUILD_DIR] [MIB]      (defaults: build, 256)
set -euo pipefail
build=${1:-build}
mib=${2:-256}
filter=$(realpath "$build/tobrin-filter")
corpus=$build/bench/tobrin_write_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'tobrin-filter through a pipe, %s MiB of each corpus (prose-lf with LF line ends, the others CR LF), best of 10; the floor is cat of the input, and for the reference modes cat of a file as large as their output.\n\n' "$mib"
printf '| corpus | cat | --refs=none | × cat | --refs=non-ascii | × cat | --refs=unrepresentable | × cat | cat of the non-ascii output | its size × the input |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
for kind in prose-lf prose-crlf markup cjk; do
    "$corpus" A "$kind" $((mib * 1024 * 1024)) "$work/$kind"
    "$filter" --no-settings --refs=non-ascii <"$work/$kind" >"$work/out"
    hyperfine --style none --warmup 1 --runs 10 --export-json "$work/$kind.json" \
        "cat <$work/$kind | cat >/dev/null" \
        "$filter --no-settings <$work/$kind | cat >/dev/null" \
        "$filter --no-settings --refs=non-ascii <$work/$kind | cat >/dev/null" \
        "$filter --no-settings --refs=unrepresentable <$work/$kind | cat >/dev/null" \
        "cat <$work/out | cat >/dev/null" >/dev/null
    python3 - "$work/$kind.json" "$kind" "$(stat -c %s "$work/out")" "$(stat -c %s "$work/$kind")" <<'PY'
import json, sys
cat, none, held, toggled, out = [r["min"] for r in json.load(open(sys.argv[1]))["results"]]
print(f"| {sys.argv[2]} | {cat:.3f} s | {none:.3f} s | {none / cat:.2f} | {held:.3f} s | {held / cat:.2f} "
      f"| {toggled:.3f} s | {toggled / cat:.2f} | {out:.3f} s | {int(sys.argv[3]) / int(sys.argv[4]):.2f} |")
PY
    rm -f "$work/out"
    [ "$kind" = prose-lf ] || [ "$kind" = cjk ] || rm -f "$work/$kind"
done

# 1 GiB from a corpus over and over, through a pipe.
gib() { # kind
    local repeats=$(((1024 + mib - 1) / mib))
    for _ in $(seq "$repeats"); do cat "$work/$1"; done | head -c $((1024 * 1024 * 1024))
}
echo
gib prose-lf | /usr/bin/time -f '%M' -o "$work/rss" "$filter" --no-settings >/dev/null
echo "peak resident memory over 1 GiB of prose-lf: $(cat "$work/rss") KiB"
for refs in non-ascii unrepresentable; do
    gib cjk | /usr/bin/time -f '%M' -o "$work/rss" "$filter" --no-settings --refs=$refs >/dev/null
    echo
    echo "peak resident memory over 1 GiB of cjk with --refs=$refs: $(cat "$work/rss") KiB"
done
