#!/usr/bin/env python3
"""Runs the benchmarks once and prints the throughput table of
docs/performance.md: each escaper's best throughput over the repetitions,
and its ratio to the best memcpy of the same size in the same run.

Usage: bench/table.py [BUILD_DIR] [extra Google Benchmark arguments...]
"""
import json
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
extra = sys.argv[2:]
cmd = [f"{build}/bench/tobrin_bench", "--benchmark_format=json",
       "--benchmark_repetitions=5", "--benchmark_min_time=0.1"] + extra
data = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)

best = {}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"] if "run_name" in b else b["name"]
    best[name] = max(best.get(name, 0.0), b["bytes_per_second"])

sizes = ["64K", "1M", "16M"]
print("| benchmark | " + " | ".join(f"{s}: GB/s (× memcpy)" for s in sizes) + " |")
print("|---|" + "---|" * len(sizes))
print("| memcpy | " + " | ".join(f"{best.get('memcpy/' + s, 0) / 1e9:.2f}" for s in sizes) + " |")
rows = []
for kind in ["prose-lf", "prose-crlf", "markup", "cjk"]:
    for path in ["A", "W/off", "W/held", "W/toggled"]:
        for variant in ["", "/sse2", "/ref"]:
            rows.append((f"{path.split('/')[0]}/{kind}" + (f"/{path.split('/')[1]}" if "/" in path else ""), variant))
for stem, variant in rows:
    cells = []
    for s in sizes:
        v = best.get(f"{stem}/{s}{variant}")
        m = best.get(f"memcpy/{s}")
        cells.append(f"{v / 1e9:.2f} ({v / m:.2f})" if v and m else "-")
    label = stem + ({"": " fast", "/sse2": " sse2", "/ref": " reference"}[variant])
    print(f"| {label} | " + " | ".join(cells) + " |")
