#!/usr/bin/env python3
"""Counts, under valgrind's callgrind, the instructions one run of each of the script interpreter
benchmark's programs executes, for the script and for Lua, and prints their ratio with the geometric
mean. Unlike times, the counts do not move with the machine's load or the code's layout, so a change
to a handler shows as exactly what it adds or removes; set beside the time ratios they tell a program
bound by the instructions it executes from one bound by waits on memory. Needs valgrind. Usage:
bench/script_vm_instructions.py [binary] [--cores 0,1,...] [--filter REGEX] [--general]."""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile


def count(binary, program, general, core, folder):
    """Instructions of one script run and of one Lua run of `program` (the benchmark's run of the
    script, then Lua's run that gives the result it is checked against)."""
    out = os.path.join(folder, program + ".out")
    bench = ("BM_ScrGeneral_" if general else "BM_Scr_") + program
    command = ["taskset", "-c", str(core), "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
               "--toggle-collect=*RunScriptOnce*", "--toggle-collect=*RunLuaOnce*", binary,
               "--benchmark_filter=^%s$" % bench, "--benchmark_min_time=0.000001"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    counts = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s.*::(RunScriptOnce|RunLuaOnce)\(", line)
        if m and m.group(2) not in counts:
            counts[m.group(2)] = int(m.group(1).replace(",", ""))
    if len(counts) != 2:
        raise RuntimeError("%s: no counts in callgrind's output" % program)
    return counts["RunScriptOnce"], counts["RunLuaOnce"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/bench/bench_script_vm")
    parser.add_argument("--cores", default=",".join(str(c) for c in range(os.cpu_count())))
    parser.add_argument("--filter", default=".")
    parser.add_argument("--general", action="store_true", help="the script with every fast path off")
    args = parser.parse_args()

    listed = subprocess.run([args.binary, "--benchmark_list_tests"], check=True, stdout=subprocess.PIPE,
                            text=True).stdout.split()
    programs = [n[len("BM_Lua_"):] for n in listed
                if n.startswith("BM_Lua_") and re.search(args.filter, n[len("BM_Lua_"):])]
    cores = [int(c) for c in args.cores.split(",")]
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(len(cores)) as pool:
        jobs = [pool.submit(count, args.binary, p, args.general, cores[i % len(cores)], folder)
                for i, p in enumerate(programs)]
        results = [j.result() for j in jobs]

    print("%-20s %14s %14s %7s" % ("program", "script", "lua", "ratio"))
    logs = []
    for p, (script, lua) in zip(programs, results):
        logs.append(math.log(script / lua))
        print("%-20s %14d %14d %7.2f" % (p, script, lua, script / lua))
    if logs:
        print("%-20s %14s %14s %7.3f" % ("geometric mean", "", "", math.exp(sum(logs) / len(logs))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
