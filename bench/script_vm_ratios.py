#!/usr/bin/env python3
"""Runs the script interpreter's benchmark against Lua on one core and prints, per program, the
median CPU time of each side over the repetitions, their spread (half the range, in percent of the
median) and the ratios to Lua (with every fast path off too, and the store work alone), with the
geometric means of the ratios. Usage: bench/script_vm_ratios.py [binary] [--repetitions N]
[--core C] [--filter REGEX]."""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/bench/bench_script_vm")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()

    load_before = os.getloadavg()
    # Repetitions interleaved at random, so that a change of the machine's load falls on both sides.
    command = ["taskset", "-c", str(args.core), args.binary, "--benchmark_format=json",
               "--benchmark_repetitions=%d" % args.repetitions, "--benchmark_enable_random_interleaving=true",
               "--benchmark_filter=" + args.filter]
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    load_after = os.getloadavg()
    data = json.loads(out)

    times = {}
    errors = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        times.setdefault(name, []).append(b["cpu_time"])

    programs = []
    for name in times:
        if name.startswith("BM_Lua_"):
            programs.append(name[len("BM_Lua_"):])
    print("cores %d, load %.1f %.1f %.1f before, %.1f %.1f %.1f after, pinned to core %d, %d repetitions"
          % ((os.cpu_count(),) + load_before + load_after + (args.core, args.repetitions)))
    print("%-20s %10s %6s %10s %6s %10s %6s %7s %7s %7s" % ("program", "script ms", "+-%", "general", "+-%",
                                                             "lua ms", "+-%", "ratio", "general", "floor"))

    def median_spread(values):
        m = statistics.median(values)
        return m, 100.0 * (max(values) - min(values)) / (2 * m) if m else 0.0

    ratios, general, floors = [], [], []
    failed = False
    for p in programs:
        row = {}
        for side in ("Scr", "ScrGeneral", "Lua"):
            key = "BM_%s_%s" % (side, p)
            if key in errors:
                print("%s: %s" % (key, errors[key]))
                failed = True
            row[side] = median_spread(times[key]) if key in times else (float("nan"), 0.0)
        r = row["Scr"][0] / row["Lua"][0]
        g = row["ScrGeneral"][0] / row["Lua"][0]
        ratios.append(r)
        general.append(g)
        # The store work the data model prescribes for the program, where the benchmark has it.
        floor = "BM_Floor_" + p
        f = "%7s" % "-"
        if floor in times:
            floors.append((p, statistics.median(times[floor]) / row["Lua"][0]))
            f = "%7.2f" % floors[-1][1]
        print("%-20s %10.2f %6.1f %10.2f %6.1f %10.2f %6.1f %7.2f %7.2f %s"
              % (p, row["Scr"][0], row["Scr"][1], row["ScrGeneral"][0], row["ScrGeneral"][1], row["Lua"][0],
                 row["Lua"][1], r, g, f))
    for key, message in errors.items():
        if not any(key.endswith("_" + p) for p in programs):
            print("%s: %s" % (key, message))
            failed = True

    def geomean(values):
        values = [v for v in values if v == v]
        return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")

    print("geometric mean of the ratios: %.3f (every fast path off: %.3f); largest %.2f (off: %.2f)"
          % (geomean(ratios), geomean(general), max(ratios), max(general)))
    if floors:
        # Where the prescribed store work alone is above a target, no interpreter of this store meets it.
        print("floors: geometric mean %.3f over %d programs; above 1.5: %s"
              % (geomean([f for _, f in floors]), len(floors), ", ".join(p for p, f in floors if f > 1.5) or "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
