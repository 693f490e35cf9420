#!/usr/bin/env python3
"""Times the whole check where the interpreter judges what handed-on bodies may change.

    python3 bench/change_scan.py build/vesk [--base OTHER_VESK] [--repeat N] [--only NAME ...]

Shapes (NAME: one construct):
  mapped:   a local def binding SIZE distinct names (a0 = 0 ...), handed to `map`
  keyed:    the same def given to `sorted` as its `key`                  (16,000 / 32,000 / 64,000)
  helper:   SIZE lambdas `lambda m: helper(m)` handed to `map`, `helper` a module function of
            SIZE statements binding distinct names                       (1,000 / 2,000 / 4,000)
  helper1:  the same with the helper binding one name SIZE times

Each run is the check of scene_growth.py (`check --no-cache`, every rule, json); the least CPU
time over all threads of --repeat runs counts. The first two print the ratio of each size
to the one before, which should stay under about 2.2: one body is read once, each statement once.
The helper shapes read N bodies that each call one N-statement helper, judged once for the run;
with --base they print the other binary's CPU time beside and the ratio of the two.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scene_growth import HEADER, body, run  # noqa: E402


def handed_def(n, call):
    lines = ["d = Dot()", "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(d)",
             "def mapped(m):"]
    lines += [f"    a{k} = {k}" for k in range(n)]
    lines += ["    return 0", call, "self.wait(1)"]
    return HEADER + body(lines)


def mapped(n):
    return handed_def(n, "list(map(mapped, [d]))")


def keyed(n):
    return handed_def(n, "sorted([d], key=mapped)")


def helper_calls(n, distinct):
    text = "from manim import *\n\n\ndef helper(m):\n"
    text += "".join(f"    a{k if distinct else 0} = {k}\n" for k in range(n))
    text += "    return 0\n\n\nclass Grow(Scene):\n    def construct(self):\n"
    lines = ["d = Dot()", "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(d)"]
    lines += ["list(map(lambda m: helper(m), [d]))" for _ in range(n)]
    lines.append("self.wait(1)")
    return text + body(lines)


SHAPES = {
    "mapped": (mapped, (16000, 32000, 64000)),
    "keyed": (keyed, (16000, 32000, 64000)),
    "helper": (lambda n: helper_calls(n, True), (1000, 2000, 4000)),
    "helper1": (lambda n: helper_calls(n, False), (1000, 2000, 4000)),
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
    parser.add_argument("vesk")
    parser.add_argument("--base")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="+", action="extend", choices=sorted(SHAPES))
    args = parser.parse_args()
    vesk = os.path.abspath(args.vesk)
    base = os.path.abspath(args.base) if args.base else None
    with tempfile.TemporaryDirectory(prefix="vesk-change-scan-") as work:
        for name in args.only or SHAPES:
            make, sizes = SHAPES[name]
            line = f"{name:8}"
            before = None
            for size in sizes:
                root = os.path.join(work, f"{name}{size}")
                write_project(root, make(size))
                spent = cpu(vesk, root, args.repeat)
                line += f"  {size:6}: cpu {spent:7.2f} s"
                if before is not None:
                    line += f" (x{spent / before:4.2f})"
                before = spent
                if base is not None:
                    other = cpu(base, root, args.repeat)
                    line += f" base {other:7.2f} s (ratio {spent / other:4.2f})"
            print(line, flush=True)


if __name__ == "__main__":
    main()
