#!/usr/bin/env python3
"""Times the whole check where many scenes, classes or modules each bring their own special
methods, or one library, or one ring of imports, at four sizes.

    python3 bench/judgement_growth.py build/vesk [--base OTHER_VESK] [--repeat N]
                                                 [--only NAME ...] [--sizes SIZE ...]
                                                 [--timeout SECONDS] [--max-rss MB]
    python3 bench/judgement_growth.py --write NAME SIZE DIR    (only writes the project)

Shapes (SIZE scene modules, each a class and a scene; or one construct):
  own_item:     each scene module a class `C(Dot)` with `__getitem__`; its scene puts three
                dots in a list, takes one out (`ds[0]`), gives it an updater, adds them all and
                waits                                         (500 / 1,000 / 2,000 / 4,000)
  own_mapping:  the same, each `C` with `keys`, `__getitem__`, `__iter__`, `__bool__` and
                `__contains__`, and the scene sorting its dots by `key=lambda q: {**q}`
                                                              (500 / 1,000 / 2,000 / 4,000)
  unpacked:     one construct, SIZE classes with the five methods above, an instance of each
                unpacked by `{**cK}`, and the dot sorted by `key=lambda q: {**q}`
                                                              (1,000 / 2,000 / 4,000 / 8,000)
  ring:         SIZE modules in one ring of imports, `hK` calling the next module's `hK+1`, and
                in each a scene handing its `hK` to `map`     (250 / 500 / 1,000 / 2,000)
  new:          one construct making an instance of each of SIZE classes with a `__new__`
                                                              (1,000 / 2,000 / 4,000 / 8,000)
  star_library, star_library_gen, star_library_getattr: the library shapes of change_scan.py,
                each scene importing the whole library by `from lib import *`
                                                              (250 / 500 / 1,000 / 2,000)

Each run is the check of scene_growth.py (`check --no-cache`, every rule, json); the least CPU
time over all threads of --repeat runs counts, with its peak resident memory, and each size
prints both ratios to the size before. Every shape should stay under about 2.2 per doubling:
each body is judged once for all the scenes whose renders its answer holds for, each import
followed once for all the renders that load the module.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from change_scan import IMPORT, LIBRARY, SCENE, Series, scene, write_project  # noqa: E402

FIVE = ["    def keys(self):", "        return []", "",
        "    def __getitem__(self, i):", "        return 0", "",
        "    def __iter__(self):", "        return iter([])", "",
        "    def __bool__(self):", "        return True", "",
        "    def __contains__(self, x):", "        return False"]


def lines(text):
    return "".join(line + "\n" for line in text)


def own_specials(count, five):
    files = {}
    for k in range(count):
        methods = FIVE if five else ["    def __getitem__(self, i):", "        return 0"]
        construct = ["ds = [Dot() for _ in range(3)]", "d = ds[0]",
                     "d.add_updater(lambda m, dt: m.shift(RIGHT * dt))", "self.add(*ds)"]
        if five:
            construct.append("ys = sorted(ds, key=lambda q: {**q})")
        construct.append("self.wait(1)")
        text = IMPORT + "\n\n" + lines(["class C(Dot):"] + methods) + "\n\n"
        text += f"class Scene{k}(Scene):\n    def construct(self):\n"
        text += "".join(f"        {line}\n" for line in construct)
        files[f"s{k}.py"] = text
    return files


def unpacked(count):
    text = IMPORT
    for k in range(count):
        text += "\n\n" + lines([f"class C{k}(Dot):"] + FIVE)
    construct = []
    for k in range(count):
        construct += [f"c{k} = C{k}()", f"x{k} = {{**c{k}}}"]
    construct.append("ys = sorted([d], key=lambda q: {**q})")
    return text + "\n\n" + scene(construct)


def ring(count):
    files = {}
    for k in range(count):
        after = (k + 1) % count
        text = IMPORT + f"import m{after}\n\n\n"
        text += lines([f"def h{k}(m):", f"    return m{after}.h{after}(m)"]) + "\n\n"
        files[f"m{k}.py"] = text + scene([f"list(map(h{k}, [d]))"], f"Scene{k}")
    return files


def new(count):
    text = IMPORT
    for k in range(count):
        text += "\n\n" + lines([f"class K{k}(Dot):", "    def __new__(cls):",
                                "        made = super().__new__(cls)",
                                f"        made.k = {k}", "        return made"])
    return text + "\n\n" + scene([f"x{k} = K{k}()" for k in range(count)])


def star_library(count, kind):
    module, name, made, key = LIBRARY[kind]
    files = {"lib/__init__.py": "".join(f"from lib.c{k} import {name.format(k=k)}\n"
                                        for k in range(count))}
    for k in range(count):
        files[f"lib/c{k}.py"] = "".join(line.format(k=k) + "\n" for line in module)
        construct = [f"xs = [d, {made.format(k=k)}]", f"ys = sorted(xs, key=lambda p: {key})"]
        files[f"s{k}.py"] = IMPORT + "from lib import *\n\n\n" + scene(construct, f"Scene{k}")
    return files


OWN = (500, 1000, 2000, 4000)
LIBRARY_SIZES = (250, 500, 1000, 2000)
SHAPES = {
    "own_item": (lambda n: own_specials(n, False), OWN),
    "own_mapping": (lambda n: own_specials(n, True), OWN),
    "unpacked": (unpacked, (1000, 2000, 4000, 8000)),
    "ring": (ring, (250, 500, 1000, 2000)),
    "new": (new, (1000, 2000, 4000, 8000)),
    "star_library": (lambda n: star_library(n, "specials"), LIBRARY_SIZES),
    "star_library_gen": (lambda n: star_library(n, "generators"), LIBRARY_SIZES),
    "star_library_getattr": (lambda n: star_library(n, "getattr"), LIBRARY_SIZES),
}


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
    with tempfile.TemporaryDirectory(prefix="vesk-judgement-growth-") as work:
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
                line = f"{name:20} {size:5}: {line:48}"
                if base is not None:
                    other, text = base.measure(root, args.repeat, args.timeout, args.max_rss)
                    line += f"  base {text}"
                    if figures and other:
                        line += f"  (ratio {figures[0] / other[0]:5.2f})"
                print(line.rstrip(), flush=True)


if __name__ == "__main__":
    main()
