#!/usr/bin/env python3
"""Times the whole check on scenes that grow in one direction, at two sizes, and prints the ratios.

    python3 bench/scene_growth.py build/vesk [--repeat N] [--only NAME ...] [--sizes A B]
                                             [--static-facts]
    python3 bench/scene_growth.py --write NAME SIZE DIR    (only writes the project)

Shapes (NAME: one construct, or one scene class, of SIZE units):
  plays:     mK = Square(); self.play(FadeIn(mK))                          (default 2,000 / 4,000)
  locals:    mK = Dot()                                                      (8,000 / 16,000)
  updaters:  one dot, SIZE lambdas added to it as updaters, a wait          (4,000 / 8,000)
  adds:      dK = Dot(); self.add(dK)                                        (4,000 / 8,000)
  dots:      SIZE dots with an updater each, a wait, SIZE adds, a wait     (4,000 / 8,000)
  helpers:   construct calls h1, each helper hK calls hK+1                  (1,500 / 3,000)
  branches:  if flag: aK = Square(); self.play(FadeIn(aK))
             else: bK = Circle(); self.add(bK)                              (100 / 200)
  removals:  kK = Dot(); self.add(kK); tK = Square(); FadeIn(tK), FadeOut(tK)  (1,000 / 2,000)
  fadeouts:  gK = VGroup(Square(), Dot()); self.play(Create(gK)), and every eighth play a
             FadeOut over self.mobjects                                      (2,000 / 4,000)
  nested:    gK = VGroup(gK-1, Dot()), the last one played, then moved beside a dot with an
             updater                                                         (5,000 / 10,000)

Each run is `vesk check --no-cache --select MLC --select MLR ... --min-confidence low --format json`
over the project (every implemented rule, every core); the run with the best wall time of --repeat
counts, with its CPU time over all threads (steadier on a busy machine) and its peak resident
memory. The ratios are those of the larger size to the smaller.

With --static-facts each run is `vesk static-facts` instead, its document counted and dropped,
and the document's size is printed too. Its size follows the format: every play lists every
object of its scene (the render order's candidates and the membership before and after it) and
each unknown fact of an object around a play is a coverage frontier, so the document of
`branches` grows with the square of SIZE. Time should follow the document, and peak memory the
analysis (the check's), whatever the document's size.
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


def plays(n):
    lines = []
    for k in range(n):
        lines += [f"m{k} = Square()", f"self.play(FadeIn(m{k}))"]
    return HEADER + body(lines)


def locals_(n):
    return HEADER + body(f"m{k} = Dot()" for k in range(n))


def updaters(n):
    lines = ["dot = Dot()", "self.add(dot)"]
    lines += [f"dot.add_updater(lambda m, dt: m.shift(RIGHT * dt * {k}))" for k in range(n)]
    lines.append("self.wait(1)")
    return HEADER + body(lines)


def adds(n):
    lines = []
    for k in range(n):
        lines += [f"d{k} = Dot()", f"self.add(d{k})"]
    return HEADER + body(lines)


def dots(n):
    lines = []
    for k in range(n):
        lines += [f"d{k} = Dot()", f"d{k}.add_updater(lambda m, dt: m.shift(RIGHT * dt))"]
    lines.append("self.wait(1)")
    lines += [f"self.add(d{k})" for k in range(n)]
    lines.append("self.wait(1)")
    return HEADER + body(lines)


def helpers(n):
    text = HEADER + body(["self.h1()"])
    for k in range(1, n + 1):
        text += f"\n    def h{k}(self):\n"
        text += f"        d{k} = Dot()\n        self.add(d{k})\n"
        if k < n:
            text += f"        self.h{k + 1}()\n"
    return text


def branches(n):
    lines = ["flag = len(self.mobjects) > 0"]
    for k in range(n):
        lines += ["if flag:", f"    a{k} = Square()", f"    self.play(FadeIn(a{k}))",
                  "else:", f"    b{k} = Circle()", f"    self.add(b{k})"]
    return HEADER + body(lines)


def removals(n):
    lines = []
    for k in range(n):
        lines += [f"k{k} = Dot()", f"self.add(k{k})", f"t{k} = Square()",
                  f"self.play(FadeIn(t{k}))", f"self.play(FadeOut(t{k}))"]
    return HEADER + body(lines)


def fadeouts(n):
    lines = []
    for k in range(n):
        lines += [f"g{k} = VGroup(Square(), Dot())", f"self.play(Create(g{k}))"]
        if k % 8 == 7:
            lines.append("self.play(*[FadeOut(m) for m in self.mobjects])")
    return HEADER + body(lines)


def nested(n):
    lines = ["g0 = VGroup(Dot())"]
    lines += [f"g{k} = VGroup(g{k - 1}, Dot())" for k in range(1, n)]
    lines += [f"self.play(FadeIn(g{n - 1}))", "d = Dot()",
              "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(d)",
              f"self.play(g{n - 1}.animate.shift(UP))", "self.wait(1)"]
    return HEADER + body(lines)


SHAPES = {
    "plays": (plays, 2000, 4000),
    "locals": (locals_, 8000, 16000),
    "updaters": (updaters, 4000, 8000),
    "adds": (adds, 4000, 8000),
    "dots": (dots, 4000, 8000),
    "helpers": (helpers, 1500, 3000),
    "branches": (branches, 100, 200),
    "removals": (removals, 1000, 2000),
    "fadeouts": (fadeouts, 2000, 4000),
    "nested": (nested, 5000, 10000),
}


def write_project(root, name, size):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as f:
        f.write("[tool.vesk]\n")
    with open(os.path.join(root, "grow.py"), "w") as f:
        f.write(SHAPES[name][0](size))


def run(vesk, root, static_facts):
    if static_facts:
        args = [vesk, "static-facts", root]
    else:
        args = [vesk, "check", "--no-cache", "--select", "MLC", "--select", "MLR", "--select",
                "MLP", "--select", "MLD", "--min-confidence", "low", "--format", "json", root]
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    size = 0
    while chunk := child.stdout.read(1 << 20):
        size += len(chunk)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = child.stderr.read().decode()
    child.stdout.close()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"vesk {args[1]} {root} failed ({code}): {stderr}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, size / 1e6


def measure(vesk, root, repeat, static_facts):
    return min(run(vesk, root, static_facts) for _ in range(repeat))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="+", action="extend", choices=sorted(SHAPES))
    parser.add_argument("--sizes", nargs=2, type=int, metavar=("SMALL", "LARGE"))
    parser.add_argument("--write", nargs=3, metavar=("NAME", "SIZE", "DIR"))
    parser.add_argument("--static-facts", action="store_true")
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
    with tempfile.TemporaryDirectory(prefix="vesk-growth-") as work:
        for name in args.only or SHAPES:
            sizes = args.sizes or SHAPES[name][1:]
            figures = []
            for size in sizes:
                root = os.path.join(work, f"{name}{size}")
                write_project(root, name, size)
                figures.append(measure(vesk, root, args.repeat, args.static_facts))
            (t0, c0, m0, d0), (t1, c1, m1, d1) = figures
            document = ""
            if args.static_facts:
                document = f" document {d0:7.1f} / {d1:7.1f} MB, ratio {d1 / d0:4.2f}"
            print(f"{name:9} {sizes[0]:6}: {t0:6.2f} s (cpu {c0:6.2f} s) {m0:6.0f} MB   "
                  f"{sizes[1]:6}: {t1:6.2f} s (cpu {c1:6.2f} s) {m1:6.0f} MB   "
                  f"ratios: time {t1 / t0:4.2f} cpu {c1 / c0:4.2f} memory {m1 / m0:4.2f}"
                  f"{document}", flush=True)


if __name__ == "__main__":
    main()
