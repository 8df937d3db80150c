#!/usr/bin/env python3
"""The whole run of tobrin on the folder desktop, beside what moving its bytes
costs: its time against a floor (bench/io_floor.cpp) that reads the clipboard
file as the desktop does and writes the output volume the run left (every
format) from memory it fills, with fsync of each file and of the folder,
the commands taking turns run after run; beside it the same floor that also
makes, in plain code, the passes over memory the clipboard conversion makes
(bench/io_floor.cpp --passes); its peak memory (/usr/bin/time)
against its input and output; the instructions of the whole program against
EscapeTextW's (or EscapeTextA's) inclusive count (callgrind); and the refusal
of a 256 MiB clipboard, one that is just over the input limit.

Usage: bench/whole_run.py [BUILD_DIR] [--page docs/performance.md] [--quick]
                          [--saved TABLE] [--base PROGRAM]
With --page the table between the whole-run markers of that file is
replaced; --quick leaves out the callgrind counts and the largest sizes;
--saved TABLE takes the tables an earlier run printed (to the file TABLE)
instead of measuring again; --base PROGRAM also times another build of
the program (say the main branch's) in the same turns, in a column of its own.
Needs valgrind and /usr/bin/time. The desktop folder lies in
$TMPDIR (else /tmp), on the disk that fsync reaches. TOBRIN_BIN measures
another build of the program with this build's tools.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
args = [a for a in sys.argv[1:] if not a.startswith("--")]
build = args[0] if args else "build"
page = None
if "--page" in sys.argv:
    page = sys.argv[sys.argv.index("--page") + 1]
    args = [a for a in args if a != page]
    build = args[0] if args else "build"
saved = None
if "--saved" in sys.argv:
    saved = sys.argv[sys.argv.index("--saved") + 1]
    args = [a for a in args if a != saved]
    build = args[0] if args else "build"
base = None
if "--base" in sys.argv:
    base = os.path.abspath(sys.argv[sys.argv.index("--base") + 1])
    args = [a for a in args if a != sys.argv[sys.argv.index("--base") + 1]]
    build = args[0] if args else "build"
quick = "--quick" in sys.argv


def put_on_page(table):
    with open(page) as f:
        text = f.read()
    begin, end = "<!-- whole-run table: bench/whole_run.py -->", "<!-- end of whole-run table -->"
    i, j = text.index(begin) + len(begin), text.index(end)
    with open(page, "w") as f:
        f.write(text[:i] + "\n" + table + "\n" + text[j:])


if saved:
    with open(saved) as f:
        table = f.read().strip("\n")
    print(table)
    if page:
        put_on_page(table)
    sys.exit(0)

# TOBRIN_BIN measures another build of the program with this build's tools.
tobrin = os.path.abspath(os.environ.get("TOBRIN_BIN", f"{build}/tobrin"))
write_corpus = os.path.abspath(f"{build}/bench/tobrin_write_corpus")
io_floor = os.path.abspath(f"{build}/bench/tobrin_io_floor")
work = tempfile.mkdtemp(prefix="tobrin-bench-", dir=os.environ.get("TMPDIR", "/tmp"))
desk = os.path.join(work, "desk")
env = dict(os.environ, TOBRIN_DESKTOP=desk)


def corpus(path, kind, size):
    name = os.path.join(work, f"{path}-{kind}-{size}")
    if not os.path.exists(name):
        subprocess.run([write_corpus, path, kind, str(size), name], check=True)
    return name


def prepare(src, fmt):
    """The clipboard holding the file src as the format fmt, on disk, with
    no floor folder: the run then starts with nothing of the last one left
    to write back."""
    shutil.rmtree(desk, ignore_errors=True)
    shutil.rmtree(os.path.join(work, "floor"), ignore_errors=True)
    os.makedirs(os.path.join(desk, "clipboard"), mode=0o700)
    os.chmod(desk, 0o700)
    dst = os.path.join(desk, "clipboard", fmt)
    shutil.copyfile(src, dst)
    for path in (dst, os.path.join(desk, "clipboard"), desk, work):
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)


def run_once(src, fmt):
    """One run under /usr/bin/time: its stdout, page faults, peak RSS (KiB)
    and the sizes of the formats it left."""
    prepare(src, fmt)
    r = subprocess.run(["/usr/bin/time", "-f", "%R %F %M", tobrin], env=env,
                       capture_output=True, text=True)
    minor, major, rss = map(int, r.stderr.strip().splitlines()[-1].split())
    clip = os.path.join(desk, "clipboard")
    sizes = {n: os.path.getsize(os.path.join(clip, n)) for n in os.listdir(clip)}
    return r.stdout, minor + major, rss, sizes


def timed(src, fmt, commands, runs=15, warmups=2):
    """The best wall time of each command (a list of arguments), the
    commands taking turns run after run, each after its own prepare."""
    times = [[] for _ in commands]
    for r in range(warmups + runs):
        for i, cmd in enumerate(commands):
            prepare(src, fmt)
            t0 = time.perf_counter()
            subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r >= warmups:
                times[i].append(time.perf_counter() - t0)
    return [min(t) for t in times]


def callgrind(src, fmt, func):
    """(whole program, func inclusive) instructions of one run."""
    prepare(src, fmt)
    out = os.path.join(work, "cg.out")
    # tobrin's exit status is always 1.
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", tobrin],
                   env=env, capture_output=True)
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], check=True,
                          capture_output=True, text=True).stdout
    total = int(re.search(r"^\s*([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", text, re.M)
                .group(1).replace(",", ""))
    m = re.search(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*:" + re.escape(func) + r"\(", text, re.M)
    return total, int(m.group(1).replace(",", ""))


empty = os.path.join(work, "empty")
with open(empty, "wb") as f:
    f.write(b"a\0")
empty_rss = run_once(empty, "CF_UNICODETEXT")[2]

lines = []
sizes = [1, 4, 16] if quick else [1, 4, 16, 64, 128]
kinds = ["prose-lf", "prose-crlf", "markup", "cjk"]
# The longest 8-bit input the program converts: its output must fit an int.
max_a = (0x7FFFFFFF - 1024) // 16
lines.append("Each row: the best of 15 runs of each command, the commands taking turns run "
             "after run, each after the clipboard file has been written and synced. The "
             "floor reads the clipboard file into one fresh block with one read, fills one "
             "fresh block per format the run left with as many bytes, writes each to a new "
             "file with one write and fsync, and fsyncs the folder; the floor + removal then "
             "also removes the clipboard file it read, as the desktop removes the previous "
             "content once the new one is in place (on this disk, ext4 mounted with discard, "
             "that costs about a millisecond for each 4 MiB). The floor + removal + passes "
             "does that and, in plain code, the passes over memory the conversion makes: it "
             "copies the input into a fresh block, writes the output (the copy repeated to "
             "the output's size) into a fresh block while reading the copy, reads the output "
             "once for its length and, on the UTF-16 path, once more to measure the ANSI "
             "copy and once to narrow it into a fresh block of the ANSI copy's size; it "
             "writes those blocks in place of filled ones. "
             + (f"The main run is the program {os.path.basename(base)}, timed in the same turns. "
                if base else "")
             + "Peak RSS is /usr/bin/time's "
             "maximum resident set of one run (a run over one character takes "
             f"{empty_rss / 1024:.1f} MiB); in + out counts the clipboard file and every "
             "format the run left. The 8-bit texts of 128 MiB are 4 KiB shorter: the "
             "program refuses longer ones.")
lines.append("")
# With a base program each ratio is given for both programs: this one's / the base's.
ratio = "ratio (this / main)" if base else "ratio"
lines.append("| path | corpus | size | whole run | " + ("main run | " if base else "") +
             f"floor | {ratio} | floor + removal | {ratio} | floor + removal + passes | "
             f"{ratio} | peak RSS | in + out | RSS / (in + out) |")
lines.append("|---|---|---|---|" + ("---|" if base else "") + "---|---|---|---|---|---|---|---|---|")
for path in ("W", "A"):
    fmt = "CF_UNICODETEXT" if path == "W" else "CF_TEXT"
    for kind in kinds:
        for mib in sizes:
            cb = mib * MiB if path == "W" or mib * MiB <= max_a else mib * MiB - 4096
            src = corpus(path, kind, cb)
            _, faults, rss, out = run_once(src, fmt)
            # The main format first, then the ANSI copy: the order the passes take.
            sizes_out = [out[fmt]] + [v for n, v in sorted(out.items()) if n != fmt]
            floor = [f"{desk}/clipboard/{fmt}", f"{work}/floor"] + [str(v) for v in sizes_out]
            commands = [[tobrin], [io_floor] + floor, [io_floor, "--remove"] + floor,
                        [io_floor, "--remove", "--passes", path] + floor]
            if base:
                commands.append([base])
            t = timed(src, fmt, commands)
            t_run, floors = t[0], t[1:4]

            def ratios(t_floor):
                text = f"{t_run / t_floor:.2f}"
                return text + (f" / {t[4] / t_floor:.2f}" if base else "")

            total = cb + sum(out.values())
            lines.append(f"| {'UTF-16' if path == 'W' else '8-bit'} | {kind} | {mib} MiB | "
                         f"{t_run * 1e3:.1f} ms | " + (f"{t[4] * 1e3:.1f} ms | " if base else "") +
                         " | ".join(f"{f * 1e3:.1f} ms | {ratios(f)}" for f in floors) +
                         f" | {rss / 1024:.1f} MiB | {total / MiB:.1f} MiB | "
                         f"{rss * 1024 / total:.2f} |")
src = corpus("W", "prose-crlf", 256 * MiB)
stdout, faults, rss, _ = run_once(src, "CF_UNICODETEXT")
refused = "too long to convert" in stdout
(t_refused,) = timed(src, "CF_UNICODETEXT", [[tobrin]], runs=5)
lines.append("")
lines.append("| prose-crlf UTF-16 | whole run | peak RSS |")
lines.append("|---|---|---|")
lines.append(f"| 256 MiB ({'refused, with the box' if refused else 'NOT REFUSED'}) | "
             f"{t_refused * 1e3:.1f} ms | {rss / 1024:.0f} MiB "
             f"({rss * 1024 / (256 * MiB):.2f}x its size) |")

if not quick:
    lines.append("")
    lines.append("| 16 MiB clipboard | whole program | escaper, inclusive | ratio |")
    lines.append("|---|---|---|---|")
    for path, kind in [(p, k) for p in ("W", "A")
                       for k in ("prose-lf", "prose-crlf", "markup", "cjk")]:
        src = corpus(path, kind, 16 * MiB)
        fmt = "CF_UNICODETEXT" if path == "W" else "CF_TEXT"
        func = "EscapeTextW" if path == "W" else "EscapeTextA"
        total, esc = callgrind(src, fmt, func)
        lines.append(f"| {kind} {'UTF-16' if path == 'W' else '8-bit'} | {total / 1e6:.1f} M | "
                     f"{esc / 1e6:.1f} M ({func}) | {total / esc:.2f} |")

shutil.rmtree(work, ignore_errors=True)
table = "\n".join(lines)
print(table)
if page:
    put_on_page(table)
