#!/usr/bin/env bash
# tobrin's 8-bit escaper beside other HTML escapers in one run: EscapeTextA
# (the fast scan as the program runs it, and held to SSE2), pulldown-cmark's
# escape_html with its SIMD path, html-escape and askama_escape, over the
# same corpus files. Installs Debian's Rust compiler and the three crates'
# sources (librust-*-dev, under /usr/share/cargo/registry), builds the Rust
# harness bench/peers/ offline against them in BUILD_DIR/peers-rust, builds
# tobrin_write_corpus and tobrin_time_escape in BUILD_DIR (configuring it
# when it is not a build tree yet), runs every escaper in turn for a number
# of rounds pinned to two cores, and prints a Markdown table of the best run
# of each, in input bytes per second.
#   bench/peers.sh [--page FILE] [--rounds N] [--min-time SECONDS]
#                  [--sizes BYTES,...] [--cores LIST] [BUILD_DIR]
# (defaults: 5 rounds, 0.25 s a file and escaper in each round, sizes 1 MiB
# and 16 MiB, cores 0,1, BUILD_DIR build). --page FILE also puts the table
# into FILE, between the lines "<!-- peers table: bench/peers.sh -->" and
# "<!-- end of peers table -->". PEERS_JOBS (default 6) is how many jobs the
# builds run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"

page=""
rounds=5
min_time=0.25
sizes=1048576,16777216
cores=0,1
build=""
while [ $# -gt 0 ]; do
    case $1 in
    --page)
        page=$2
        shift 2
        ;;
    --rounds)
        rounds=$2
        shift 2
        ;;
    --min-time)
        min_time=$2
        shift 2
        ;;
    --sizes)
        sizes=$2
        shift 2
        ;;
    --cores)
        cores=$2
        shift 2
        ;;
    -*)
        echo "usage: $0 [--page FILE] [--rounds N] [--min-time SECONDS]" \
            "[--sizes BYTES,...] [--cores LIST] [BUILD_DIR]" >&2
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
if [ -n "$page" ] && ! grep -q '^<!-- peers table: bench/peers.sh -->$' "$page"; then
    echo "$page has no line <!-- peers table: bench/peers.sh -->" >&2
    exit 1
fi

# Debian's rustc and cargo, not a rustup toolchain that PATH may find first:
# the crates' sources are Debian's, and so is the compiler a fresh machine has.
tobrin_need_packages cmake g++ libbenchmark-dev binutils python3 rustc cargo \
    librust-pulldown-cmark-dev librust-html-escape-dev librust-askama-escape-dev >&2
registry=/usr/share/cargo/registry

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_BUILD_BENCH=ON >&2
fi
cmake --build "$build" -j "$jobs" --target tobrin_write_corpus tobrin_time_escape >&2

# The harness is copied into the build tree, where cargo writes its lock file
# and its output; a file copied again only when it changed, so that cargo
# rebuilds only then.
rust=$build/peers-rust
mkdir -p "$rust/src" "$rust/.cargo"
for file in Cargo.toml src/main.rs; do
    cmp -s "$root/bench/peers/$file" "$rust/$file" || cp "$root/bench/peers/$file" "$rust/$file"
done
# Debian's crate sources as the only registry, the way its own packages are
# built (each crate there has the .cargo-checksum.json a directory source
# needs, with no checksums in it).
cat >"$rust/.cargo/config.toml" <<EOF
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$registry"
EOF
(cd "$rust" && CARGO_HOME=$PWD/cargo-home RUSTC=/usr/bin/rustc RUSTFLAGS="" \
    /usr/bin/cargo build --release --offline -j "$jobs" >&2)
peers=$rust/target/release/tobrin-peers
versions=$(cd "$rust" && awk '/^name = /{n=$3} /^version = /{gsub(/"/, "", n); v=$3; gsub(/"/, "", v);
    if (n == "pulldown-cmark" || n == "html-escape" || n == "askama_escape") print n, v}' Cargo.lock)
rustc_version=$(/usr/bin/rustc --version | awk '{print $2}')
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
tobrin_build="$("$cxx" --version | head -1), $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' \
    "$build/CMakeCache.txt")"
processor=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
# That pulldown-cmark's SSSE3 scan is in the binary: it is taken at run time
# when the processor has SSSE3, which the harness says in its first line.
if ! objdump -d --no-show-raw-insn -C "$peers" |
    awk '/^[0-9a-f]+ <.*>:$/ { fn = $0 } /pshufb/ && fn ~ /pulldown_cmark::escape::simd/ { found = 1 }
         END { exit !found }'; then
    echo "$peers has no SSSE3 scan of pulldown-cmark's (PSHUFB in pulldown_cmark::escape::simd)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds=(prose-lf prose-crlf markup cjk)
files=()
IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
    for kind in "${kinds[@]}"; do
        "$build/bench/tobrin_write_corpus" A "$kind" "$size" "$work/$kind.$size"
        files+=("$work/$kind.$size")
    done
done

# Every escaper in turn in each round, the same files, the same cores.
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    for level in 2 1; do
        taskset -c "$cores" "$build/bench/tobrin_time_escape" "$level" "$min_time" "${files[@]}" |
            sed 's/^/tobrin-/' >>"$work/times"
    done
    taskset -c "$cores" "$peers" "$min_time" "${files[@]}" >>"$work/times"
done
if ! grep -q '^ssse3	yes$' "$work/times"; then
    echo "This processor has no SSSE3: pulldown-cmark would take its plain scan" >&2
    exit 1
fi

table=$(python3 - "$work/times" "$rounds" "$min_time" "$cores" "$rustc_version" "$versions" \
    "${kinds[*]}" "${size_list[*]}" "$tobrin_build" "$processor" <<'PY'
import sys

times, rounds, min_time, cores, rustc, versions, kinds, sizes, tobrin, cpu = sys.argv[1:]
kinds = kinds.split()
sizes = [int(s) for s in sizes.split()]
version = dict(line.split() for line in versions.splitlines())
best = {}
for line in open(times):
    fields = line.rstrip("\n").split("\t")
    if fields[0] == "ssse3":
        continue
    escaper, path, cb, ns = fields
    # path ends in KIND.BYTES
    kind, size = path.rsplit("/", 1)[1].rsplit(".", 1)
    key = (escaper, kind, int(size))
    best[key] = min(best.get(key, float("inf")), int(ns))
    best[("bytes", kind, int(size))] = int(cb)

levels = {"tobrin-2": "AVX2", "tobrin-1": "SSE2", "tobrin-0": "portable"}
rows = [(e, f"tobrin `EscapeTextA` ({levels[e]})") for e in levels
        if any(k[0] == e for k in best)]
rows += [
    ("pulldown-cmark", f"pulldown-cmark {version['pulldown-cmark']} `escape_html` (simd)"),
    ("html-escape", f"html-escape {version['html-escape']} `encode_quoted_attribute_to_vec`"),
    ("askama_escape", f"askama_escape {version['askama_escape']} `Html`"),
]

def size_name(cb):
    for unit, name in ((1 << 20, "MiB"), (1 << 10, "KiB")):
        if cb % unit == 0:
            return f"{cb // unit} {name}"
    return f"{cb} B"

columns = [(k, s) for s in sizes for k in kinds]

def rate(escaper, kind, size):
    return best[("bytes", kind, size)] / best[(escaper, kind, size)]  # bytes/ns = 10^9 B/s

print("Input bytes per second (10^9/s) of each escaper over the same files: generated "
      "prose with LF line ends (prose-lf), the same words with CR LF (prose-crlf), HTML and "
      "C++-like markup (CR LF with some lone LF and CR) and mostly CJK and accented Latin "
      "UTF-8 text with some markup (cjk, CR LF), "
      + " and ".join(size_name(s) for s in sizes) + " each, memory to memory (the input read "
      "from one buffer, the output written into another kept from run to run, nothing else "
      "read, written or synced). "
      "tobrin's `EscapeTextA` is the 8-bit path the program runs (its fast scan as the "
      "processor allows, and held to SSE2); it rewrites < > & \" and also ', line breaks, tabs "
      "and the pairs -- /* */ //, into a buffer of 16 bytes per input byte. "
      "pulldown-cmark's `escape::escape_html` rewrites only < > & \", into a `String` cleared "
      "and reused; its simd feature looks for them 16 bytes at a time with SSSE3 (PSHUFB), "
      "chosen at run time (this processor has SSSE3; no target-cpu flags). html-escape and "
      "askama_escape rewrite < > & \" ', a byte at a time, into a `Vec<u8>` and a `String` "
      f"cleared and reused. Rust crates from Debian's packages, built with Debian's rustc "
      f"{rustc} (release), tobrin with {tobrin}, on {cpu}. "
      f"Each cell is the best of {rounds} round(s), each round running every escaper in "
      f"turn (each file at least 5 times and for {min_time} s, its best run kept), pinned to "
      f"cores {cores}; "
      "the last rows are tobrin's rate divided by pulldown-cmark's in the same run.")
print()
print("| escaper | " + " | ".join(f"{k} {size_name(s)}" for k, s in columns) + " |")
print("|---" * (len(columns) + 1) + "|")
for escaper, name in rows:
    if not any(k[0] == escaper for k in best):
        continue
    print(f"| {name} | " + " | ".join(f"{rate(escaper, k, s):.2f}" for k, s in columns) + " |")
for escaper, name in rows:
    if escaper.startswith("tobrin-"):
        print(f"| {levels[escaper]} ÷ pulldown-cmark | " +
              " | ".join(f"{rate(escaper, k, s) / rate('pulldown-cmark', k, s):.2f}"
                         for k, s in columns) + " |")
PY
)
printf '%s\n' "$table"

if [ -n "$page" ]; then
    python3 - "$page" "$table" <<'PY'
import sys

path, table = sys.argv[1:]
lines = open(path).read().split("\n")
start = lines.index("<!-- peers table: bench/peers.sh -->")
end = lines.index("<!-- end of peers table -->", start)
lines[start + 1:end] = ["", table, ""]
open(path, "w").write("\n".join(lines))
PY
    echo "the table is in $page" >&2
fi
