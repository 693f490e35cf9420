#!/usr/bin/env python3
"""Times the whole check where the interpreter judges what handed-on bodies may change.

    python3 bench/change_scan.py build/vesk [--base OTHER_VESK] [--repeat N] [--only NAME ...]
                                            [--sizes SIZE ...] [--timeout SECONDS]
                                            [--max-rss MB]
    python3 bench/change_scan.py --write NAME SIZE DIR    (only writes the project)

Shapes (NAME: one construct):
  mapped:   a local def binding SIZE distinct names (a0 = 0 ...), handed to `map`
  keyed:    the same def given to `sorted` as its `key`                  (16,000 / 32,000 / 64,000)
  helper:   SIZE lambdas `lambda m: helper(m)` handed to `map`, `helper` a module function of
            SIZE statements binding distinct names                       (1,000 / 2,000 / 4,000)
  helper1:  the same with the helper binding one name SIZE times

Helpers that call back (SIZE functions or methods; a scene adds a dot with an updater, hands
`lambda m: r(m)` to `map` over it, then waits):
  levels:   a module function `r` and two per level below it, each calling both of the next
            level's and `r` back; all only read                        (21 / 41 / 81 functions)
  walk:     the same, but only the last level calls back, walking the tree
            (`for c in m.submobjects: r(c)`)                            (21 / 41 / 81 functions)
  methods:  the levels as the scene's own methods (`self.hK_I(m)`, back to `self.r(m)`), the
            scene handing `lambda m: self.r(m)` to `map`                 (9 / 17 / 33 methods)
  methods_walk: the same, only the leaves walking back                  (9 / 17 / 33 methods)
  mutual:   SIZE module functions each calling every other one          (5 / 8 / 11 / 14)
  properties: a class of properties in levels, each reading both of the next level's and the
            root property `r`, read by `lambda m: h.r` handed to `map`   (21 / 41 / 81 properties)

One library reached from many scenes (SIZE scene modules, each one Scene class, and a package
`lib` of SIZE modules that its `__init__` imports, each scene importing one name of it, so that
every render loads the whole library):
  library:  each library module a class with `__len__` and `__getitem__` that only read; each
            scene puts an instance beside a dot with an updater and sorts them with
            `key=lambda p: len(p)`, which may run any class's special methods
                                                     (250 / 500 / 1,000 / 2,000 + as many modules)
  library_gen: each library module a generator function; the scene's key `lambda p: len(list(p))`
            iterates what may be a generator made elsewhere                      (the same sizes)
  library_getattr: each library class with `__getattr__` alone; the key reads `p.weight`
                                                                                 (the same sizes)

Each run is the check of scene_growth.py (`check --no-cache`, every rule, json); the least CPU
time over all threads of --repeat runs counts, with that run's peak resident memory, and each
size prints both ratios to the size before. `mapped` and `keyed` should stay under about 2.2 per
doubling: one body is read once, each statement once. The helper shapes read N bodies that each
call one N-statement helper, judged once for the run. In the shapes that call back, every body
is judged while the root's judgement is still open and rests on it: kept once the root is
judged, each doubling of the functions about doubles the time; judged again along each path
through the levels, it grows with the paths (x2 or more per level, K! for `mutual`). The
library shapes judge the library's bodies from each scene: kept across scenes, about x2 per
doubling; judged once per scene, x4 or more. A run past --timeout seconds (default 60) prints
"timeout", and one past --max-rss MB resident (default 4,096) is stopped too: both are killed
and the larger sizes of that binary skipped. With --base each size prints the other binary's
figures beside and the ratio of the two CPU times.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scene_growth import HEADER, body  # noqa: E402

IMPORT = "from manim import *\n"
SCENE = ["d = Dot()", "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(d)"]


def handed_def(n, call):
    lines = SCENE + ["def mapped(m):"]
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
    lines = SCENE + ["list(map(lambda m: helper(m), [d]))" for _ in range(n)]
    lines.append("self.wait(1)")
    return text + body(lines)


def function(name, parameters, lines, indent="", decorator=None):
    text = "\n" if indent else "\n\n"
    text += f"{indent}@{decorator}\n" if decorator else ""
    text += f"{indent}def {name}({parameters}):\n"
    return text + "".join(f"{indent}    {line}\n" for line in lines)


def level_bodies(count, call, back, walk):
    """The root `r` and two bodies per level, (name, lines) each: every body calls both of the
    next level's and `r` back, or with `walk` only the last level calls back, on each child."""
    depth = (count - 1) // 2
    bodies = [("r", [call("h0_0", "m"), call("h0_1", "m")])]
    for k in range(depth):
        for i in range(2):
            if k + 1 < depth:
                lines = [call(f"h{k + 1}_0", "m"), call(f"h{k + 1}_1", "m")]
                if not walk:
                    lines.append(call(back, "m"))
            elif walk:
                lines = ["for c in m.submobjects:", "    " + call(back, "c")]
            else:
                lines = [call(back, "m")]
            bodies.append((f"h{k}_{i}", lines))
    return bodies


def scene(lines, name="Grow"):
    return f"class {name}(Scene):\n    def construct(self):\n" + body(
        SCENE + lines + ["self.wait(1)"])


def module_levels(count, walk):
    text = IMPORT
    for name, lines in level_bodies(count, lambda f, a: f"{f}({a})", "r", walk):
        text += function(name, "m", lines)
    return text + "\n\n" + scene(["list(map(lambda m: r(m), [d]))"])


def method_levels(count, walk):
    text = IMPORT + "\n\n" + scene(["list(map(lambda m: self.r(m), [d]))"])
    for name, lines in level_bodies(count, lambda f, a: f"self.{f}({a})", "r", walk):
        text += function(name, "self, m", lines, "    ")
    return text


def mutual(count):
    text = IMPORT
    for i in range(count):
        text += function(f"f{i}", "m", [f"f{j}(m)" for j in range(count) if j != i])
    return text + "\n\n" + scene(["list(map(lambda m: f0(m), [d]))"])


def properties(count):
    text = IMPORT + "\n\nclass Holder:"
    for name, lines in level_bodies(count, lambda f, a: f"self.{f}", "r", False):
        # Each property gives a tuple of what it reads, which runs no special method.
        text += function(name, "self", [f"return ({', '.join(lines)},)"], "    ", "property")
    return text + "\n\n" + scene(["h = Holder()", "list(map(lambda m: h.r, [d]))"])


LIBRARY = {
    "specials": (["class C{k}:", "    def __init__(self, items):",
                  "        self.items = list(items)", "",
                  "    def __len__(self):", "        return len(self.items)", "",
                  "    def __getitem__(self, i):", "        return self.items[i]"],
                 "C{k}", "C{k}([d])", "len(p)"),
    "generators": (["def gen{k}(items):", "    for x in items:", "        yield x"],
                   "gen{k}", "gen{k}([d])", "len(list(p))"),
    "getattr": (["class C{k}:", "    def __init__(self, items):",
                 "        self.items = list(items)", "",
                 "    def __getattr__(self, name):", "        return (name, {k})"],
                "C{k}", "C{k}([d])", "p.weight"),
}


def library(count, kind):
    module, name, made, key = LIBRARY[kind]
    files = {"lib/__init__.py": "".join(f"from lib.c{k} import {name.format(k=k)}\n"
                                        for k in range(count))}
    for k in range(count):
        files[f"lib/c{k}.py"] = "".join(line.format(k=k) + "\n" for line in module)
        lines = [f"xs = [d, {made.format(k=k)}]", f"ys = sorted(xs, key=lambda p: {key})"]
        files[f"s{k}.py"] = (IMPORT + f"from lib import {name.format(k=k)}\n\n\n" +
                             scene(lines, f"Scene{k}"))
    return files


LEVELS = (21, 41, 81)
METHODS = (9, 17, 33)
LIBRARY_SIZES = (250, 500, 1000, 2000)
SHAPES = {
    "mapped": (mapped, (16000, 32000, 64000)),
    "keyed": (keyed, (16000, 32000, 64000)),
    "helper": (lambda n: helper_calls(n, True), (1000, 2000, 4000)),
    "helper1": (lambda n: helper_calls(n, False), (1000, 2000, 4000)),
    "levels": (lambda n: module_levels(n, False), LEVELS),
    "walk": (lambda n: module_levels(n, True), LEVELS),
    "methods": (lambda n: method_levels(n, False), METHODS),
    "methods_walk": (lambda n: method_levels(n, True), METHODS),
    "mutual": (mutual, (5, 8, 11, 14)),
    "properties": (properties, LEVELS),
    "library": (lambda n: library(n, "specials"), LIBRARY_SIZES),
    "library_gen": (lambda n: library(n, "generators"), LIBRARY_SIZES),
    "library_getattr": (lambda n: library(n, "getattr"), LIBRARY_SIZES),
}


def write_project(root, files):
    if isinstance(files, str):
        files = {"grow.py": files}
    files = {"pyproject.toml": "[tool.vesk]\n", **files}
    for path, text in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)


TIME = "/usr/bin/time"


def resident(pid):
    """The resident memory in MB of the process and its children, as it is now."""
    total = 0.0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) / 1024.0
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return total
    return total + sum(resident(int(child)) for child in children)


def run(vesk, root, timeout, memory):
    """(CPU time, peak memory in MB) of one check, or why it was stopped: past the timeout, or
    past `memory` MB resident (the exponential shapes grow their memory as fast as their time).
    A child's peak counts the parent's memory it was forked with, so the peak is the one
    /usr/bin/time reads of its own child where there is one."""
    args = [vesk, "check", "--no-cache", "--select", "MLC", "--select", "MLR", "--select", "MLP",
            "--select", "MLD", "--min-confidence", "low", "--format", "json", root]
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        if os.access(TIME, os.X_OK):
            args = [TIME, "-f", "%M", "-o", peak.name] + args
        child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=errors,
                                 start_new_session=True)
        deadline = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            stopped = None
            if time.monotonic() > deadline:
                stopped = f"timeout ({timeout:g} s)"
            elif resident(child.pid) > memory:
                stopped = f"stopped past {memory:g} MB"
            if stopped:
                os.killpg(child.pid, signal.SIGKILL)
                os.wait4(child.pid, 0)
                child.returncode = -signal.SIGKILL
                return stopped
            time.sleep(0.01)
        child.returncode = code = os.waitstatus_to_exitcode(status)
        if code not in (0, 1):
            errors.seek(0)
            sys.exit(f"vesk check {root} failed ({code}): {errors.read().decode()}")
        # The last line: GNU time writes a line of its own before it where the exit code is 1.
        written = peak.read().split()
        held = int(written[-1]) / 1024.0 if written else usage.ru_maxrss / 1024.0
    # The CPU time of the wait counts what /usr/bin/time waited for, which is the check.
    return usage.ru_utime + usage.ru_stime, held


def measure(vesk, root, repeat, timeout, memory):
    best = None
    for _ in range(repeat):
        figures = run(vesk, root, timeout, memory)
        if isinstance(figures, str):
            return figures
        best = figures if best is None else min(best, figures)
    return best


class Series:
    """One binary's figures along a shape's sizes."""

    def __init__(self, vesk):
        self.vesk = vesk
        self.before = None
        self.stopped = False

    def measure(self, root, repeat, timeout, memory):
        if self.stopped:
            return None, "skipped"
        figures = measure(self.vesk, root, repeat, timeout, memory)
        if isinstance(figures, str):
            self.stopped = True
            return None, figures
        spent, peak = figures
        text = f"cpu {spent:8.2f} s"
        text += f" (x{spent / self.before[0]:6.2f})" if self.before else " " * 10
        text += f"  rss {peak:6.0f} MB"
        text += f" (x{peak / self.before[1]:4.2f})" if self.before else " " * 8
        self.before = figures
        return figures, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--base")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="+", action="extend", choices=sorted(SHAPES))
    parser.add_argument("--sizes", nargs="+", type=int, help="instead of each shape's own")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per run")
    parser.add_argument("--max-rss", type=float, default=4096.0, help="MB per run")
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
    with tempfile.TemporaryDirectory(prefix="vesk-change-scan-") as work:
        for name in args.only or SHAPES:
            make, sizes = SHAPES[name]
            ours = Series(os.path.abspath(args.vesk))
            base = Series(os.path.abspath(args.base)) if args.base else None
            for size in args.sizes or sizes:
                if ours.stopped and (base is None or base.stopped):
                    break
                root = os.path.join(work, f"{name}{size}")
                write_project(root, make(size))
                figures, line = ours.measure(root, args.repeat, args.timeout, args.max_rss)
                line = f"{name:15} {size:5}: {line:48}"
                if base is not None:
                    other, text = base.measure(root, args.repeat, args.timeout, args.max_rss)
                    line += f"  base {text}"
                    if figures and other:
                        line += f"  (ratio {figures[0] / other[0]:5.2f})"
                print(line.rstrip(), flush=True)


if __name__ == "__main__":
    main()
