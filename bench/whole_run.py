#!/usr/bin/env python3
"""The whole run of tobrin on the folder desktop, beside what moving its bytes
costs: its time against a floor (bench/io_floor.cpp) that reads the clipboard
file as the desktop does and writes the output volume the run left (every
format) from memory it fills, with fsync of each file and of the folder,
measured side by side by hyperfine in one run; its peak memory (/usr/bin/time)
against its input and output; the instructions of the whole program against
EscapeTextW's (or EscapeTextA's) inclusive count (callgrind); and the refusal
of a 256 MiB clipboard, one that is just over the input limit.

Usage: bench/whole_run.py [BUILD_DIR] [--page docs/performance.md] [--quick]
With --page the table between the whole-run markers of that file is
replaced; --quick leaves out the callgrind counts and the largest sizes.
Needs hyperfine, valgrind and /usr/bin/time. The desktop folder lies in
$TMPDIR (else /tmp), on the disk that fsync reaches. TOBRIN_BIN measures
another build of the program with this build's tools.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

MiB = 1 << 20
args = [a for a in sys.argv[1:] if not a.startswith("--")]
build = args[0] if args else "build"
page = None
if "--page" in sys.argv:
    page = sys.argv[sys.argv.index("--page") + 1]
    args = [a for a in args if a != page]
    build = args[0] if args else "build"
quick = "--quick" in sys.argv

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
    """The clipboard holding the file src as the format fmt."""
    shutil.rmtree(desk, ignore_errors=True)
    os.makedirs(os.path.join(desk, "clipboard"), mode=0o700)
    os.chmod(desk, 0o700)
    shutil.copyfile(src, os.path.join(desk, "clipboard", fmt))


def prepare_cmd(src, fmt):
    # hyperfine -N runs it without a shell.
    return (f"sh -c 'rm -rf {desk} {work}/floor && mkdir -m 700 -p {desk}/clipboard && "
            f"cp {src} {desk}/clipboard/{fmt}'")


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


def hyperfine(src, fmt, commands):
    out = os.path.join(work, "hf.json")
    cmd = ["hyperfine", "-N", "-i", "-w", "2", "-r", "10", "--export-json", out,
           "--prepare", prepare_cmd(src, fmt)] + commands
    r = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(r.stderr)
    with open(out) as f:
        return [r["median"] for r in json.load(f)["results"]]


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


lines = []
sizes = [1, 4, 16] if quick else [1, 4, 16, 64, 128]
kinds = ["prose-lf", "prose-crlf", "markup", "cjk"]
lines.append("Each row: the median of 10 runs of each command, side by side in one hyperfine "
             "run; the floor reads the clipboard file into one block (one read), fills one "
             "fresh block per format the run left with as many bytes, writes each to a new "
             "file with one write and fsync, and fsyncs the folder. Peak RSS is "
             "/usr/bin/time's maximum resident set of one run; in + out counts the clipboard "
             "file and every format the run left.")
lines.append("")
lines.append("| path | corpus | size | whole run | floor | ratio | peak RSS | in + out | "
             "RSS / (in + out) |")
lines.append("|---|---|---|---|---|---|---|---|---|")
for path in ("W", "A"):
    fmt = "CF_UNICODETEXT" if path == "W" else "CF_TEXT"
    for kind in kinds:
        for mib in sizes:
            src = corpus(path, kind, mib * MiB)
            _, faults, rss, out = run_once(src, fmt)
            floor = [io_floor, f"{desk}/clipboard/{fmt}", f"{work}/floor"] + [str(v) for v in out.values()]
            t_run, t_floor = hyperfine(src, fmt, [tobrin, " ".join(floor)])
            total = mib * MiB + sum(out.values())
            lines.append(f"| {'UTF-16' if path == 'W' else '8-bit'} | {kind} | {mib} MiB | "
                         f"{t_run * 1e3:.1f} ms | {t_floor * 1e3:.1f} ms | "
                         f"{t_run / t_floor:.2f} | {rss / 1024:.1f} MiB | "
                         f"{total / MiB:.1f} MiB | {rss * 1024 / total:.2f} |")
src = corpus("W", "prose-crlf", 256 * MiB)
stdout, faults, rss, _ = run_once(src, "CF_UNICODETEXT")
refused = "too long to convert" in stdout
(t_refused,) = hyperfine(src, "CF_UNICODETEXT", [tobrin])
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
    with open(page) as f:
        text = f.read()
    begin, end = "<!-- whole-run table: bench/whole_run.py -->", "<!-- end of whole-run table -->"
    i, j = text.index(begin) + len(begin), text.index(end)
    with open(page, "w") as f:
        f.write(text[:i] + "\n" + table + "\n" + text[j:])
