#!/usr/bin/env python3
"""Times `vesk check` with a cold cache against `--no-cache` on a project nested many folders deep.

    python3 bench/deep_folders.py build/vesk [--depths D [D ...]] [--repeat N]

The project holds one scene that adds `ImageMobject("pic.png")`, in `a/a/.../a/s.py`, D folders
below the root (default 100 200 400 800). Every folder on the way is one the search for `.cfg`
files lists, so the cache stamps each of them, and the image is looked for next to the scene. For
each depth the check runs --repeat times (default 3) without the cache and as often with a cold
cache (the cache folder removed before each run, so every run searches, stamps and stores); the
median of each figure is printed: wall and CPU seconds, peak resident memory, and the ratio of
the cold run's CPU time to the uncached one's, then how much each grew from the depth before.
Each stamp names a path of its folder's depth, so what a cold run stores grows with the square
of D; the work besides should grow with D. Runs use a temporary directory and the reports go to
this process.
"""

import argparse
import os
import shutil
import sys
import tempfile

from long_assets_dir import median_of, timed

SCENE = ("from manim import *\n"
         "class S(Scene):\n"
         "    def construct(self):\n"
         "        self.add(ImageMobject(\"pic.png\"))\n")


def write_project(root, depth):
    folder = os.path.join(root, *(["a"] * depth))
    os.makedirs(folder)
    with open(os.path.join(root, "pyproject.toml"), "w") as stream:
        stream.write("")
    with open(os.path.join(folder, "s.py"), "w") as stream:
        stream.write(SCENE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vesk")
    parser.add_argument("--depths", type=int, nargs="+", default=[100, 200, 400, 800])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    # Making and removing the tree recurse once a folder.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 4 * max(args.depths) + 100))
    vesk = os.path.abspath(args.vesk)
    print("depth | uncached wall  cpu    peak  | cold wall    cpu     peak   | "
          "cold/uncached cpu | growth: uncached cold")
    before = None
    for depth in args.depths:
        work = tempfile.mkdtemp(prefix="vesk-deep-folders-")
        root = os.path.join(work, "project")
        try:
            write_project(root, depth)
            cache = os.path.join(root, ".vesk-cache")
            uncached, cold = [], []
            for _ in range(args.repeat):
                uncached.append(timed([vesk, "check", "--no-cache", "."], root))
                shutil.rmtree(cache, ignore_errors=True)
                cold.append(timed([vesk, "check", "."], root))
            if {run[3] for run in uncached} != {run[3] for run in cold}:
                print(f"  exit codes differ: uncached {uncached[0][3]}, cold {cold[0][3]}",
                      file=sys.stderr)
            now = (median_of(uncached, 1), median_of(cold, 1))
            growth = (f"{now[0] / before[0]:5.2f} {now[1] / before[1]:5.2f}"
                      if before else "    -     -")
            before = now
            print(f"{depth:5} | {median_of(uncached, 0):7.3f} s {now[0]:6.3f} "
                  f"{median_of(uncached, 2):5.0f} MB | {median_of(cold, 0):7.3f} s "
                  f"{now[1]:7.3f} {median_of(cold, 2):6.0f} MB | {now[1] / now[0]:17.2f} | "
                  f"{growth}", flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
