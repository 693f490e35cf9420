#!/usr/bin/env python3
"""Times `vesk static-facts` on projects that grow in one direction, and prints the ratios.

    python3 bench/static_facts_growth.py build/vesk [--repeat N] [--only NAME ...] [--sizes A B]
    python3 bench/static_facts_growth.py --write NAME SIZE DIR    (only writes the project)

Shapes (NAME: one scene of SIZE units):
  adds:      dK = Dot(); self.add(dK), no play                              (2,000 / 4,000)
  branches:  if flag: aK = Square(); self.play(FadeIn(aK))
             else: bK = Circle(); self.add(bK)                              (100 / 200)

The document of `branches` grows with the square of SIZE, as its format asks: every play lists
every object of its scene (the render order's candidates before and after it, the membership
before and after it), and each object entry of a play's membership whose facts are unknown is a
coverage frontier of its own. Time and peak memory should grow no faster than the document.

Each run is `vesk static-facts` over the project, its output counted and dropped; the run with
the best wall time of --repeat counts, with its CPU time and its peak resident memory. The ratios
are those of the larger size to the smaller.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HEADER = "from manim import *\n\n\nclass Grow(Scene):\n    def construct(self):\n"


def body(lines):
    return "".join(f"        {line}\n" for line in lines)


def adds(n):
    lines = []
    for k in range(n):
        lines += [f"d{k} = Dot()", f"self.add(d{k})"]
    return HEADER + body(lines)


def branches(n):
    lines = ["flag = len(self.mobjects) > 0"]
    for k in range(n):
        lines += ["if flag:", f"    a{k} = Square()", f"    self.play(FadeIn(a{k}))",
                  "else:", f"    b{k} = Circle()", f"    self.add(b{k})"]
    return HEADER + body(lines)


SHAPES = {
    "adds": (adds, 2000, 4000),
    "branches": (branches, 100, 200),
}


def write_project(root, name, size):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as f:
        f.write("[tool.vesk]\n")
    with open(os.path.join(root, "grow.py"), "w") as f:
        f.write(SHAPES[name][0](size))


def run(vesk, root):
    start = time.perf_counter()
    child = subprocess.Popen([vesk, "static-facts", root], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    size = 0
    while chunk := child.stdout.read(1 << 20):
        size += len(chunk)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = child.stderr.read().decode()
    child.stdout.close()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"vesk static-facts {root} failed ({code}): {stderr}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, size / 1e6


def measure(vesk, root, repeat):
    return min(run(vesk, root) for _ in range(repeat))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="+", action="extend", choices=sorted(SHAPES))
    parser.add_argument("--sizes", nargs=2, type=int, metavar=("SMALL", "LARGE"))
    parser.add_argument("--write", nargs=3, metavar=("NAME", "SIZE", "DIR"))
    args = parser.parse_args()
    if args.write:
        name, size, root = args.write
        if name not in SHAPES:
            sys.exit(f"unknown shape {name}")
        write_project(root, name, int(size))
        return
    if not args.vesk:
        parser.error("the vesk binary is required")
    vesk = os.path.abspath(args.vesk)
    with tempfile.TemporaryDirectory(prefix="vesk-facts-growth-") as work:
        for name in args.only or SHAPES:
            sizes = args.sizes or SHAPES[name][1:]
            figures = []
            for size in sizes:
                root = os.path.join(work, f"{name}{size}")
                write_project(root, name, size)
                figures.append(measure(vesk, root, args.repeat))
            (t0, c0, m0, d0), (t1, c1, m1, d1) = figures
            print(f"{name:9} {sizes[0]:6}: {t0:6.2f} s (cpu {c0:6.2f} s) {m0:6.0f} MB peak "
                  f"{d0:7.1f} MB out   {sizes[1]:6}: {t1:6.2f} s (cpu {c1:6.2f} s) {m1:6.0f} MB "
                  f"peak {d1:7.1f} MB out   ratios: time {t1 / t0:4.2f} memory {m1 / m0:4.2f} "
                  f"document {d1 / d0:4.2f}", flush=True)


if __name__ == "__main__":
    main()
