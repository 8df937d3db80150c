#!/usr/bin/env python3
"""The UTF-16 path with numeric references: throughput of EscapeTextW on every
corpus with Scroll Lock off, held and toggled (Windows-1252), at 1 MiB and
16 MiB of UTF-16 input, the ratios held/off and toggled/off, and the floor:
memcpy of eight times the input (about the output of held cjk), as input
bytes a second. Best of the repetitions of one run of each build, the builds
run one after the other on the same cores. With a second build directory,
a column pair for it (before) beside the first (after).

Usage: bench/refs.py BUILD_DIR [BEFORE_BUILD_DIR]
"""
import json
import subprocess
import sys

builds = sys.argv[1:3] or ["build"]
FILTER = "^(memcpy(-x8)?/(1M|16M)|W/[a-z-]+/(off|held|toggled)/(1M|16M))$"


def best_of(build):
    cmd = [f"{build}/bench/tobrin_bench", "--benchmark_format=json",
           f"--benchmark_filter={FILTER}", "--benchmark_repetitions=5",
           "--benchmark_min_time=0.1"]
    data = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    best = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        best[name] = max(best.get(name, 0.0), b["bytes_per_second"])
    return best


results = [best_of(b) for b in builds]
labels = ["after", "before"][: len(builds)]
sizes = ["1M", "16M"]
print("UTF-16 path (EscapeTextW), corpora prose-lf (LF), prose-crlf, markup and cjk "
      "(CR LF), code page 1252; GB/s of UTF-16 input, best of 5; the floor is memcpy of "
      "eight times the input, per input byte.\n")
head = "| corpus | mode |"
rule = "|---|---|"
for s in sizes:
    for label in labels:
        head += f" {s} {label} GB/s | {s} {label} × off |"
        rule += "---|---|"
print(head)
print(rule)


def cell(best, name, base):
    v = best.get(name)
    b = best.get(base)
    if not v:
        return "- | - |"
    return f" {v / 1e9:.2f} | {v / b:.2f} |" if b else f" {v / 1e9:.2f} | - |"


for kind in ["prose-lf", "prose-crlf", "markup", "cjk"]:
    for mode in ["off", "held", "toggled"]:
        row = f"| {kind} | {mode} |"
        for s in sizes:
            for best in results:
                row += cell(best, f"W/{kind}/{mode}/{s}", f"W/{kind}/off/{s}")
        print(row)
row = "| floor | memcpy × 8 |"
for s in sizes:
    for best in results:
        v = best.get(f"memcpy-x8/{s}")
        row += f" {v / 1e9:.2f} | - |" if v else " - | - |"
print(row)
