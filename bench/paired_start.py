#!/usr/bin/env python3
"""Times two vesk executables against each other, run after run in turn, on a one-line project and
on the given projects: how quickly a check starts, how long the front end takes, how long the whole
check takes.

    python3 bench/paired_start.py NEW_VESK OLD_VESK [--repeat N] [--project DIR ...]

Each case runs NEW and OLD alternately --repeat times (default 31) and takes the ratio NEW/OLD
pair by pair, so that a machine whose speed drifts moves both sides of a pair alike. The cases:
`check --no-cache` of a project holding one line (`x = 1`) and an empty pyproject.toml, written
into a temporary directory; then, for every --project DIR (which must hold its pyproject.toml),
the front end (`check --no-cache --select MLC000`: loading, the file findings, index and names),
the whole check (`check --no-cache`) and the first run with the cache (`check` with `.vesk-cache`
removed before each run; the project is left without one). Printed per case and side: the median
wall time, CPU time over all threads and context switches (voluntary and involuntary) of the
process; then the median, lowest and highest pair ratio of wall and CPU time. Where strace is
installed, the threads each side starts on the one-line project are counted once.

On a busy machine run it at real-time priority (`chrt -f 1 python3 bench/paired_start.py ...`, as
root): the children inherit it, and other processes then move the figures far less.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(vesk, root, args, fresh_cache=False):
    if fresh_cache:
        # A first run: nothing stored yet, so the run builds and stores everything.
        shutil.rmtree(os.path.join(root, ".vesk-cache"), ignore_errors=True)
    start = time.perf_counter()
    child = subprocess.Popen([vesk, *args, "."], cwd=root, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    stderr = child.stderr.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"{vesk} {' '.join(args)} in {root} failed ({code}): {stderr}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw + usage.ru_nivcsw


def threads_started(vesk, root):
    """The threads the process starts, counted by strace; None without strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    with tempfile.NamedTemporaryFile("r") as log:
        subprocess.run([strace, "-f", "-qq", "-e", "trace=clone,clone3", "-o", log.name, vesk,
                        "check", "--no-cache", "."], cwd=root, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        return sum(1 for line in log if "clone" in line and "CLONE_THREAD" in line)


def paired(name, new, old, root, args, repeat, fresh_cache=False):
    runs = []
    for _ in range(repeat):
        runs.append((run(new, root, args, fresh_cache), run(old, root, args, fresh_cache)))
    print(f"{name}: {repeat} pairs")
    for side, label in ((0, "new"), (1, "old")):
        wall = statistics.median(r[side][0] for r in runs) * 1e3
        cpu = statistics.median(r[side][1] for r in runs) * 1e3
        switches = statistics.median(r[side][2] for r in runs)
        print(f"  {label}: wall {wall:8.1f} ms   cpu {cpu:8.1f} ms   context switches {switches:6.0f}")
    for index, label in ((0, "wall"), (1, "cpu")):
        ratios = sorted(r[0][index] / r[1][index] for r in runs if r[1][index] > 0)
        if ratios:
            print(f"  new/old {label}: median {statistics.median(ratios):.3f}  "
                  f"range {ratios[0]:.3f} .. {ratios[-1]:.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("new")
    parser.add_argument("old")
    parser.add_argument("--repeat", type=int, default=31)
    parser.add_argument("--project", action="append", default=[])
    options = parser.parse_args()
    new, old = os.path.abspath(options.new), os.path.abspath(options.old)
    with tempfile.TemporaryDirectory(prefix="vesk-paired-") as one_line:
        with open(os.path.join(one_line, "a.py"), "w") as f:
            f.write("x = 1\n")
        open(os.path.join(one_line, "pyproject.toml"), "w").close()
        for label, vesk in (("new", new), ("old", old)):
            count = threads_started(vesk, one_line)
            if count is not None:
                print(f"one-line project, threads {label} starts: {count}")
        paired("one-line project, check", new, old, one_line, ["check", "--no-cache"],
               options.repeat)
    for project in options.project:
        root = os.path.abspath(project)
        paired(f"{root}, front end", new, old, root,
               ["check", "--no-cache", "--select", "MLC000"], options.repeat)
        paired(f"{root}, whole check", new, old, root, ["check", "--no-cache"], options.repeat)
        paired(f"{root}, first run with the cache", new, old, root, ["check"], options.repeat,
               fresh_cache=True)
        shutil.rmtree(os.path.join(root, ".vesk-cache"), ignore_errors=True)


if __name__ == "__main__":
    main()
