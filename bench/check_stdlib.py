#!/usr/bin/env python3
"""Times `vesk check --no-cache` over the CPython standard library against CPython parsing the
same files with ast.parse in one process, and prints the ratio and vesk's peak memory.

    PYENV_VERSION=3.12.1 python3.12 bench/check_stdlib.py build/release/vesk [--repeat N] [--cpus LIST]

The standard library (without site-packages) is copied into a temporary project with its own
pyproject.toml, so no configuration outside is found. Each side runs --repeat times; the best
wall time counts. --cpus pins vesk with taskset (for example 0,1 for a two-core figure); CPython
is single-threaded either way.
"""

import argparse
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time

PARSE_SCRIPT = r"""
import ast, sys, time, warnings
warnings.simplefilter("ignore")
paths = [line for line in sys.stdin.read().split("\n") if line]
start = time.perf_counter()
failed = 0
for path in paths:
    with open(path, "rb") as f:
        source = f.read()
    try:
        ast.parse(source, path)
    except (SyntaxError, ValueError, UnicodeDecodeError):
        failed += 1
print(time.perf_counter() - start, failed)
"""


def copy_stdlib(stdlib, target):
    paths = []
    for directory, subdirs, files in os.walk(stdlib):
        subdirs[:] = sorted(d for d in subdirs if d not in ("site-packages", "__pycache__"))
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            source = os.path.join(directory, name)
            if not os.path.isfile(source) or os.path.islink(source):
                continue
            relative = os.path.relpath(source, stdlib)
            destination = os.path.join(target, relative)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copyfile(source, destination)
            paths.append(destination)
    return paths


def time_vesk(vesk, project, cpus):
    command = [vesk, "check", "--no-cache", "--format", "concise", "."]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=project, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode not in (0, 1):
            err.seek(0)
            sys.exit(f"vesk failed ({process.returncode}): {err.read().decode(errors='replace')}")
        out.seek(0)
        findings = out.read().count(b"\n")
    return elapsed, usage.ru_maxrss * 1024, findings

def time_cpython(paths):
    result = subprocess.run([sys.executable, "-c", PARSE_SCRIPT], input="\n".join(paths).encode(),
                            stdout=subprocess.PIPE, check=True)
    elapsed, failed = result.stdout.split()
    return float(elapsed), int(failed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vesk")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpus", default="")
    parser.add_argument("--stdlib", default=sysconfig.get_paths()["stdlib"])
    args = parser.parse_args()
    vesk = os.path.abspath(args.vesk)

    with tempfile.TemporaryDirectory(prefix="vesk-bench-") as project:
        with open(os.path.join(project, "pyproject.toml"), "w") as f:
            f.write("")
        paths = copy_stdlib(args.stdlib, project)
        total = sum(os.path.getsize(p) for p in paths)
        print(f"{len(paths)} files, {total / 1e6:.1f} MB from {args.stdlib}")

        python_times, vesk_times, peaks = [], [], []
        failed = findings = 0
        for _ in range(args.repeat):
            elapsed, failed = time_cpython(paths)
            python_times.append(elapsed)
            elapsed, peak, findings = time_vesk(vesk, project, args.cpus)
            vesk_times.append(elapsed)
            peaks.append(peak)

        best_python, best_vesk = min(python_times), min(vesk_times)
        print(f"cpython ast.parse: {best_python:.3f} s (best of {args.repeat}; {failed} files refused)")
        pinned = f" on CPUs {args.cpus}" if args.cpus else ""
        print(f"vesk check{pinned}: {best_vesk:.3f} s (best of {args.repeat}; {findings} findings)")
        print(f"ratio: {best_python / best_vesk:.1f}x")
        peak = max(peaks)
        print(f"vesk peak memory: {peak / 1e6:.1f} MB ({peak / total:.2f}x the source size)")


if __name__ == "__main__":
    main()
