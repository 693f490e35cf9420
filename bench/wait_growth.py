#!/usr/bin/env python3
"""Times the whole check on per-frame callbacks and local defs that repeat, at three sizes.

    python3 bench/wait_growth.py build/vesk [--base OTHER_VESK] [--repeat N] [--only NAME ...]
                                            [--sizes A B C]
    python3 bench/wait_growth.py --write NAME SIZE DIR    (only writes the project)

Shapes (NAME: one construct):
  waits:    SIZE `self.wait(1, stop_condition=lambda: cond(d))`, `cond` a module function of
            200 statements                                                  (200 / 400 / 800)
  called:   a local def of SIZE statements binding distinct names, called `f(d)` SIZE times
                                                                            (1,000 / 2,000 / 4,000)

Each run is the check of scene_growth.py (`check --no-cache`, every rule, json); the least CPU
time over all threads of --repeat runs counts, and each size prints its ratio to the one before,
which should stay under about 2.2. `waits` makes one chain of calls per wait into the same
function: each chain is kept once, whatever the number before it. `called` runs the same def on
the same state at each call after the first. With --base the other binary's CPU time is printed
beside, with the ratio of the two.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scene_growth import HEADER, body, run  # noqa: E402


def waits(n):
    text = "from manim import *\n\n\ndef cond(m):\n"
    text += "".join(f"    a{k} = m.get_center()\n" for k in range(200))
    text += "    return a0[0] > 1\n\n\nclass Grow(Scene):\n    def construct(self):\n"
    lines = ["d = Dot()", "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(d)"]
    lines += ["self.wait(1, stop_condition=lambda: cond(d))" for _ in range(n)]
    return text + body(lines)


def called(n):
    lines = ["d = Dot()", "self.add(d)", "def f(m):"]
    lines += [f"    a{k} = {k}" for k in range(n)]
    lines += ["    return 0"]
    lines += ["f(d)" for _ in range(n)]
    lines.append("self.wait(1)")
    return HEADER + body(lines)


SHAPES = {
    "waits": (waits, (200, 400, 800)),
    "called": (called, (1000, 2000, 4000)),
}


def cpu(vesk, root, repeat):
    return min(run(vesk, root, False)[1] for _ in range(repeat))


def write_project(root, text):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as f:
        f.write("[tool.vesk]\n")
    with open(os.path.join(root, "grow.py"), "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--base")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="+", action="extend", choices=sorted(SHAPES))
    parser.add_argument("--sizes", nargs=3, type=int, metavar=("A", "B", "C"))
    parser.add_argument("--write", nargs=3, metavar=("NAME", "SIZE", "DIR"))
    args = parser.parse_args()
    if args.write:
        name, size, root = args.write
        if name not in SHAPES:
            sys.exit(f"unknown shape {name}")
        write_project(root, SHAPES[name][0](int(size)))
        return
    if not args.vesk:
        parser.error("the vesk binary is required")
    vesk = os.path.abspath(args.vesk)
    base = os.path.abspath(args.base) if args.base else None
    with tempfile.TemporaryDirectory(prefix="vesk-waits-") as work:
        for name in args.only or SHAPES:
            make, sizes = SHAPES[name]
            line = f"{name:7}"
            before = None
            for size in args.sizes or sizes:
                root = os.path.join(work, f"{name}{size}")
                write_project(root, make(size))
                seconds = cpu(vesk, root, args.repeat)
                line += f"  {size:6}: {seconds:6.2f} s"
                if before is not None:
                    line += f" (x{seconds / before:4.2f})"
                if base:
                    other = cpu(base, root, args.repeat)
                    line += f" [base {other:6.2f} s, x{other / seconds:5.1f}]"
                before = seconds
            print(line, flush=True)


if __name__ == "__main__":
    main()
