#!/usr/bin/env python3
"""Runs every test binary of a build whole, once in its own order and once shuffled, and compares
each test's result with the result of its own run in a process of its own (ctest's JUnit report).

A test that leaves engine state behind passes alone and fails, crashes or changes a later test when
the binary runs whole, as a developer runs it; this check makes that a failure.

  whole_runs.py BUILD_DIR PER_CASE_JUNIT [--seed N] [--jobs N] [-R REGEX] [--pending BINARY:HOW ...]

Exits 1 on any difference, or when a binary exits non-zero without a difference to show, but for
the runs named pending (HOW is "whole" or "shuffled"): their differences are printed as pending.
A run that takes longer than --timeout seconds is stopped and counts as not run.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def ctest_tests(build):
    """The gtest cases ctest knows: {binary: {'env': {...}, 'cwd': dir, 'cases': {name: ctest name}}}."""
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True).stdout
    binaries = {}
    for test in json.loads(out).get("tests", []):
        command = test.get("command") or []
        filters = [a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")]
        if not command or len(filters) != 1:
            continue  # not a gtest case (a script test)
        env, cwd, disabled = {}, build, False
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                for item in prop["value"]:
                    key, _, value = item.partition("=")
                    env[key] = value
            elif prop["name"] == "WORKING_DIRECTORY":
                cwd = prop["value"]
            elif prop["name"] == "DISABLED" and prop["value"]:
                disabled = True
        if disabled:
            continue
        entry = binaries.setdefault(command[0], {"env": env, "cwd": cwd, "cases": {}})
        entry["cases"][filters[0]] = test["name"]
    return binaries


def skip_reason(case):
    """What a skipped gtest case printed after its "Skipped" line."""
    out = case.find("system-out")
    text = out.text if out is not None and out.text else ""
    match = re.search(r"Skipped\n(.+)", text)
    return match.group(1).strip() if match else "(no reason printed)"


def per_case_results(junit):
    """{ctest name: 'passed' | 'failed' | 'skipped'} from ctest's JUnit report; prints each skip's reason."""
    results = {}
    for case in ET.parse(junit).getroot().iter("testcase"):
        status = case.get("status", "")
        if case.find("skipped") is not None or status == "disabled" or status == "notrun":
            results[case.get("name")] = "skipped"
            print(f"skipped: {case.get('name')}: {skip_reason(case)}")
        elif case.find("failure") is not None or case.find("error") is not None or status == "fail":
            results[case.get("name")] = "failed"
        else:
            results[case.get("name")] = "passed"
    return results


def whole_run(binary, info, extra, work, timeout):
    """Runs the binary once; returns (exit status, {gtest name: result}, output tail)."""
    report = os.path.join(work, os.path.basename(binary) + ("-shuffled" if extra else "") + ".json")
    env = dict(os.environ)
    env.update(info["env"])
    # What a run that dies leaves in the temporary folder goes with the work folder.
    env["TMPDIR"] = work
    # ctest runs only the cases it lists; the whole run takes the same ones.
    names = ":".join(sorted(info["cases"]))
    try:
        proc = subprocess.run([binary, "--gtest_filter=" + names, "--gtest_output=json:" + report] + extra,
                              cwd=info["cwd"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout)
        status, output = proc.returncode, proc.stdout
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout or b""
        output = (out.decode(errors="replace") if isinstance(out, bytes) else out) + f"\n(stopped after {timeout} s)"
        status = "timeout"
    results, failures = {}, {}
    try:
        with open(report) as f:
            data = json.load(f)
        for suite in data.get("testsuites", []):
            for case in suite.get("testsuite", []):
                name = suite["name"] + "." + case["name"]
                if case.get("result") == "SKIPPED" or case.get("status") == "NOTRUN":
                    results[name] = "skipped"
                elif case.get("failures"):
                    results[name] = "failed"
                    failures[name] = [f.get("failure", "") for f in case["failures"]]
                else:
                    results[name] = "passed"
    except (OSError, ValueError):
        pass  # the binary died before it wrote its report
    tail = "\n".join(output.splitlines()[-40:])
    return status, results, failures, tail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("junit")
    parser.add_argument("--seed", type=int, default=6607)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("-R", dest="regex", default=None, help="only binaries whose cases match (as ctest -R)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a run may take")
    parser.add_argument("--pending", nargs="*", default=[], help="BINARY:whole or BINARY:shuffled runs not yet holding")
    args = parser.parse_args()

    binaries = ctest_tests(args.build)
    per_case = per_case_results(args.junit)
    if args.regex:
        pattern = re.compile(args.regex)
        for info in binaries.values():
            info["cases"] = {g: c for g, c in info["cases"].items() if pattern.search(c)}
    # Only cases the per-case run ran are compared.
    for info in binaries.values():
        info["cases"] = {g: c for g, c in info["cases"].items() if c in per_case}
    binaries = {b: i for b, i in binaries.items() if i["cases"]}

    print(f"whole runs: {len(binaries)} test binaries, each whole and shuffled with --gtest_random_seed={args.seed}")
    work = tempfile.mkdtemp(prefix="vk_whole_runs_")
    failed = False
    try:
        runs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for binary, info in sorted(binaries.items()):
                for extra in ([], ["--gtest_shuffle", f"--gtest_random_seed={args.seed}"]):
                    runs.append((binary, info, extra, pool.submit(whole_run, binary, info, extra, work, args.timeout)))
        for binary, info, extra, future in runs:
            status, results, failures, tail = future.result()
            how = "shuffled (seed %d)" % args.seed if extra else "whole"
            name = os.path.basename(binary)
            differences, cases = [], 0
            for gtest_name, ctest_name in sorted(info["cases"].items()):
                alone = per_case[ctest_name]
                together = results.get(gtest_name, "not run")
                if alone == together:
                    continue
                # A skip reports the machine (a port in use, a missing tool), which may change
                # between the runs; left state shows as a failure, a crash or a case not run.
                if {alone, together} == {"passed", "skipped"}:
                    print(f"note: {name} run {how}: {gtest_name} {alone} alone, {together} {how}")
                    continue
                differences.append(f"  {gtest_name}: {alone} alone, {together} {how}")
                cases += 1
                # The failed checks themselves, cut short: the output's tail seldom holds them.
                for failure in failures.get(gtest_name, [])[:5]:
                    lines = failure.splitlines()
                    differences.extend("    | " + line[:300] for line in lines[:12])
                    if len(lines) > 12:
                        differences.append(f"    | ... ({len(lines) - 12} more lines)")
            pending = f"{name}:{'shuffled' if extra else 'whole'}" in args.pending
            if differences or status != 0:
                if pending:
                    print(f"{name} run {how}: pending (not holding yet): exit status {status}, "
                          f"{cases} differences from the per-case run")
                    for line in differences[:20]:
                        print(line)
                    continue
                failed = True
                print(f"{name} run {how}: exit status {status}, {cases} differences from the per-case run")
                for line in differences:
                    print(line)
                if status != 0:
                    print("  the end of its output:")
                    print("\n".join("    " + line for line in tail.splitlines()))
            else:
                note = " (listed pending: take it off the list)" if pending else ""
                print(f"{name} run {how}: {len(results)} tests as in the per-case run{note}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
