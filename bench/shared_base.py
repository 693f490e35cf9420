#!/usr/bin/env python3
"""Times the whole check against the front end alone on projects whose scenes share one base class.

    python3 bench/shared_base.py build/vesk [--repeat N] [--scenes K] [--helpers M] [--plays P]
                                 [--calls C] [--project DIR ...]
    python3 bench/shared_base.py --write DIR [--scenes K] [--helpers M] [--plays P] [--calls C]

The generated project is the shape of real projects whose scenes all subclass one large project
base class: K scene files, each one scene deriving from `Base` (base.py), whose M helper methods
play P times each; every third helper ends on a FadeOut over `self.mobjects`, every fourth
registers an updater that a later helper clears, every sixth calls itself again (a call the
interpreter replays from the helper's summary). Each scene calls C of the helpers (some twice)
and plays a few times itself. The same sizes always give the same bytes.

Each project (the generated one, then every --project DIR, which must hold its pyproject.toml)
is checked --repeat times both ways, `vesk check --no-cache --min-confidence low --format json`:
the front end (`--select MLC000`: loading, the file findings, index and names) and the whole
check (every rule family). Printed are the medians of wall time, CPU time over all threads and
peak resident memory, and the whole check's ratios to the front end.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def helper(m, plays):
    recursive = m % 6 == 4
    lines = [f"    def step{m}(self, mob, depth=2):" if recursive else f"    def step{m}(self, mob):"]
    lines.append(f"        box = Square(side_length={1 + m % 3})")
    lines.append(f"        label = Text(\"step {m}\")")
    if m % 4 == 1:
        lines.append("        mob.add_updater(lambda x, dt: x.rotate(dt))")
    if m % 4 == 3:
        lines.append("        mob.clear_updaters()")
    for p in range(plays):
        kind = (m + p) % 5
        if kind == 0:
            lines.append("        self.play(FadeIn(box), Write(label))")
        elif kind == 1:
            lines.append(f"        self.play(mob.animate.shift(RIGHT * {p + 1}))")
        elif kind == 2:
            lines.append("        self.play(Transform(box, Circle()))")
        elif kind == 3:
            lines.append(f"        self.wait({p % 3 + 1})")
        else:
            lines.append("        self.play(Indicate(label), run_time=0.5)")
    if recursive:
        lines.append("        if depth > 0:")
        lines.append(f"            self.step{m}(mob, depth - 1)")
    if m % 3 == 2:
        lines.append("        self.play(*[FadeOut(x) for x in self.mobjects])")
        lines.append("        self.add(mob)")
    else:
        lines.append("        self.remove(label)")
    return "\n".join(lines) + "\n"


def base_module(helpers, plays):
    text = "from manim import *\n\n\nclass Base(Scene):\n"
    text += "    def setup(self):\n        self.title = Text(\"Title\")\n        self.add(self.title)\n"
    for m in range(helpers):
        text += "\n" + helper(m, plays)
    return text


def scene_module(k, helpers, calls):
    lines = ["from manim import *", "", "from base import Base", "", "",
             f"class Scene{k}(Base):", "    def construct(self):",
             "        dot = Dot()", "        self.add(dot)"]
    for c in range(calls):
        m = (k * 7 + c * 5) % helpers
        lines.append(f"        self.step{m}(dot)")
        if c % 6 == 5:
            lines.append(f"        self.step{m}(dot)")
    lines.append(f"        self.play(dot.animate.scale({1 + k % 4}))")
    lines.append("        self.play(FadeOut(*self.mobjects))")
    return "\n".join(lines) + "\n"


def write_project(root, scenes, helpers, plays, calls):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as f:
        f.write("[tool.vesk]\n")
    with open(os.path.join(root, "base.py"), "w") as f:
        f.write(base_module(helpers, plays))
    for k in range(scenes):
        with open(os.path.join(root, f"scene{k:04}.py"), "w") as f:
            f.write(scene_module(k, helpers, calls))


FRONT_END = ["--select", "MLC000"]
WHOLE = ["--select", "MLC", "--select", "MLR", "--select", "MLP", "--select", "MLD"]


def run(vesk, root, select):
    args = [vesk, "check", "--no-cache", *select, "--min-confidence", "low", "--format", "json",
            "."]
    start = time.perf_counter()
    child = subprocess.Popen(args, cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = child.stderr.read().decode()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"vesk check {root} failed ({code}): {stderr}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def medians(vesk, root, select, repeat):
    runs = [run(vesk, root, select) for _ in range(repeat)]
    return tuple(statistics.median(r[i] for r in runs) for i in range(3))


def report(name, vesk, root, repeat):
    f = medians(vesk, root, FRONT_END, repeat)
    w = medians(vesk, root, WHOLE, repeat)
    print(f"{name}\n"
          f"  front end   {f[0]:6.2f} s  cpu {f[1]:6.2f} s  peak {f[2]:7.1f} MiB\n"
          f"  whole check {w[0]:6.2f} s  cpu {w[1]:6.2f} s  peak {w[2]:7.1f} MiB\n"
          f"  whole / front end: time {w[0] / f[0]:5.2f}x  cpu {w[1] / f[1]:5.2f}x  "
          f"peak {w[2] / f[2]:5.2f}x", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--scenes", type=int, default=200)
    parser.add_argument("--helpers", type=int, default=24)
    parser.add_argument("--plays", type=int, default=6)
    parser.add_argument("--calls", type=int, default=30)
    parser.add_argument("--project", action="append", default=[])
    parser.add_argument("--write", metavar="DIR")
    args = parser.parse_args()
    shape = (args.scenes, args.helpers, args.plays, args.calls)
    if args.write:
        write_project(args.write, *shape)
        return
    if not args.vesk:
        parser.error("the vesk binary is required")
    vesk = os.path.abspath(args.vesk)
    with tempfile.TemporaryDirectory(prefix="vesk-shared-base-") as work:
        write_project(work, *shape)
        report(f"generated: {args.scenes} scenes, {args.helpers} helpers of {args.plays} plays, "
               f"{args.calls} calls a scene", vesk, work, args.repeat)
    for project in args.project:
        report(project, vesk, os.path.abspath(project), args.repeat)


if __name__ == "__main__":
    main()
