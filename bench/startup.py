#!/usr/bin/env python3
"""The start-up of tobrin, before and after a change, beside a floor: the
wall time of `tobrin --version`, of a start-up that picks X11 and cannot
reach the display, and of whole runs on the folder desktop (a 1 MiB
prose-lf UTF-16 clipboard; with --all every corpus, UTF-16 and 8-bit, at
1 and 4 MiB), for two builds of the program, measured with hyperfine (-N,
no shell) and counted with callgrind. Run it pinned to two cores:

    taskset -c 8,9 bench/startup.py [BUILD_DIR] --before OTHER_TOBRIN [--all]

BUILD_DIR (default build) holds this build's tobrin, tobrin_write_corpus
and tobrin_io_floor; OTHER_TOBRIN is the tobrin executable of the other
build (main, say). Prints the table as Markdown.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

MiB = 1 << 20
ROUNDS = 3
args = sys.argv[1:]
before = None
if "--before" in args:
    i = args.index("--before")
    before = os.path.abspath(args[i + 1])
    del args[i:i + 2]
every = "--all" in args
args = [a for a in args if a != "--all"]
build = args[0] if args else "build"
if not before:
    sys.exit(__doc__)
after = os.path.abspath(f"{build}/tobrin")
write_corpus = os.path.abspath(f"{build}/bench/tobrin_write_corpus")
io_floor = os.path.abspath(f"{build}/bench/tobrin_io_floor")
work = tempfile.mkdtemp(prefix="tobrin-startup-", dir=os.environ.get("TMPDIR", "/tmp"))
desk = os.path.join(work, "desk")
clip = os.path.join(desk, "clipboard")
floor_dir = os.path.join(work, "floor")
os.environ["TOBRIN_DESKTOP"] = desk

# prepare.sh SRC FORMAT: the clipboard holding the file SRC as FORMAT,
# written and synced, and no floor folder: each run starts with nothing of
# the last one left.
prepare_script = os.path.join(work, "prepare.sh")
with open(prepare_script, "w") as f:
    f.write(f"""#!/bin/sh
set -e
rm -rf '{desk}' '{floor_dir}'
mkdir -m 700 -p '{clip}'
cp "$1" '{clip}/'"$2"
sync '{clip}/'"$2" '{clip}' '{desk}'
""")
os.chmod(prepare_script, 0o755)


def measure(commands, runs, prepare=None):
    """For each command (a list of arguments): its wall times and the mean
    CPU time (user + system) of each round, in seconds, over ROUNDS rounds of
    hyperfine, the commands in the opposite order each next round, so that a
    change of the machine's load over a round weighs on all of them alike.
    prepare (a list of arguments) runs before each run."""
    out = os.path.join(work, "hyperfine.json")
    pooled = [{"times": [], "cpu": []} for _ in commands]
    for r in range(ROUNDS):
        order = list(range(len(commands)))
        if r % 2:
            order.reverse()
        cmd = ["hyperfine", "-N", "--style", "none", "--warmup", "5", "--runs", str(runs),
               "-i", "--export-json", out]
        if prepare:
            cmd += ["--prepare", " ".join(prepare)]
        cmd += [" ".join(commands[i]) for i in order]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            results = json.load(f)["results"]
        for i, result in zip(order, results):
            pooled[i]["times"] += result["times"]
            # hyperfine gives the mean of each round only.
            pooled[i]["cpu"].append(result["user"] + result["system"])
    return pooled


def instructions(command, prepare=None, prefix=()):
    """The instructions one run of command executes, the dynamic loader's
    included (callgrind's total, the same whatever the machine's load),
    started through prefix (env and its settings) when there is one."""
    if prepare:
        subprocess.run(prepare, check=True)
    r = subprocess.run(list(prefix) +
                       ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                       command, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", r.stderr).group(1))


def cells(result):
    ms = sorted(t * 1e3 for t in result["times"])
    return ms[len(ms) // 2], ms[0], sum(result["cpu"]) * 1e3 / len(result["cpu"])


rows = []
commands = [[before, "--version"], [after, "--version"], [io_floor]]
rows.append(("`tobrin --version`", measure(commands, runs=300),
             [instructions(c) for c in commands]))
# The same start-up where X11 is chosen: a display that nothing serves (so
# libX11 is loaded, linked or opened, and asked for it), then an empty folder
# desktop. Each command goes through env, the floor's too.
state = os.path.join(work, "state")
x11_env = ["env", "-u", "TOBRIN_DESKTOP", "-u", "WAYLAND_DISPLAY", "DISPLAY=:4095",
           f"XDG_STATE_HOME={state}"]
commands = [x11_env + [before], x11_env + [after], x11_env + [io_floor]]
# Counted after env, which is the same for all three.
rows.append(("`tobrin`, X11 display unreachable, empty folder", measure(commands, runs=300),
             [instructions([c[-1]], prefix=x11_env) for c in commands]))

cases = [("W", "prose-lf", 1)]
if every:
    cases = [(p, k, m) for p in ("W", "A") for k in ("prose-lf", "prose-crlf", "markup", "cjk")
             for m in (1, 4)]
for path, kind, mib in cases:
    fmt = "CF_UNICODETEXT" if path == "W" else "CF_TEXT"
    src = os.path.join(work, f"{path}-{kind}-{mib}")
    subprocess.run([write_corpus, path, kind, str(mib * MiB), src], check=True)
    prepare = [prepare_script, src, fmt]
    # What a whole run leaves, for the floor to write as much.
    subprocess.run(prepare, check=True)
    subprocess.run([after], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sizes = [str(os.path.getsize(os.path.join(clip, n))) for n in sorted(os.listdir(clip))]
    commands = [[before], [after], [io_floor, f"{clip}/{fmt}", floor_dir] + sizes]
    rows.append((f"whole run, {mib} MiB {kind} {'UTF-16' if path == 'W' else '8-bit'}",
                 measure(commands, runs=40, prepare=prepare),
                 [instructions(c, prepare=prepare) for c in commands]))
shutil.rmtree(work, ignore_errors=True)

print("Start-up of two builds of tobrin, before and after. Corpora: prose-lf and "
      "prose-crlf (the same words with LF or CR LF line ends), markup (CR LF, some "
      "lone LF and CR), cjk (CR LF), as CF_UNICODETEXT (UTF-16) or CF_TEXT (8-bit). "
      "Wall times are the median (and fastest) of 3 rounds of hyperfine (-N), 300 "
      "runs of each start-up and 40 whole runs each round, the commands in the "
      "opposite order each next round, each whole run after the clipboard file has "
      "been written and synced; CPU is the mean user + system time. The floor of "
      "`--version` is tobrin_io_floor started with no arguments (a program of the "
      "same C++ runtime that starts and ends). The X11 row starts tobrin with DISPLAY "
      "naming a display that nothing serves, so that it loads libX11 and asks it for "
      "the display, then goes on to an empty folder desktop: its floor is the same as "
      "that of `--version`, all three started through env. That of a whole run is "
      "tobrin_io_floor reading the clipboard file into memory, writing as many bytes "
      "as the run left in each format into new files, each synced, and syncing the "
      "folder. Instructions: callgrind's count of one run, the dynamic loader's work "
      "included.")
print()
print("| run | build | wall, median (fastest) | CPU | wall over the floor | instructions "
      "| over the floor |")
print("|---|---|---|---|---|---|---|")
for name, results, counts in rows:
    floor_median = cells(results[2])[0]
    for i, label in enumerate(("before", "after", "floor")):
        median, fastest, cpu = cells(results[i])
        over = "" if label == "floor" else f"{median - floor_median:+.2f} ms"
        over_ir = "" if label == "floor" else f"{(counts[i] - counts[2]) / 1e6:+.2f} M"
        print(f"| {name} | {label} | {median:.2f} ms ({fastest:.2f}) | {cpu:.2f} ms | {over} | "
              f"{counts[i] / 1e6:.2f} M | {over_ir} |")
