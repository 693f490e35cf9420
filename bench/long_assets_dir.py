#!/usr/bin/env python3
"""Times `vesk check` with a cold cache against `--no-cache` on an assets folder of many parts.

    python3 bench/long_assets_dir.py build/vesk [--sizes C [C ...]] [--repeat N]
                                     [--source cfg|profile|code ...]

The project holds one scene that adds `ImageMobject("pic.png")` and an assets folder of C
characters, `a/a/a/...`, none of whose parts exists, set in one of three ways: `assets_dir` in
the `[CLI]` section of `sub/big.cfg` (cfg), a render profile's `assets-dir` in pyproject.toml
(profile), or `config.assets_dir = "..."` in the scene's module (code). For each size (default
1,000 2,000 4,000 8,000 16,000 characters) the check runs --repeat times (default 3) without the
cache and as often with a cold cache (the cache folder removed before each run, so every run
searches, stamps and stores); the median of each figure is printed: wall and CPU seconds, peak
resident memory, the database's size after the cold run, and the ratio of the cold run's CPU
time to the uncached one's. A value of one character is run first: what its cold run costs more
than its uncached one is the store's own cost, and the last column is the cold run's CPU time
less that, over the uncached one's (at most 2 is the aim). The search records each folder it
reads once, so the cold run's figures grow linearly with C, as the uncached run's do. Runs use a
temporary directory and the reports go to this process.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCENE = ("from manim import *\n"
         "{setting}"
         "class S(Scene):\n"
         "    def construct(self):\n"
         "        self.add(ImageMobject(\"pic.png\"))\n")


def folder_of(characters):
    parts = max(1, (characters + 1) // 2)
    return "/".join(["a"] * parts)[:characters]


def write_project(root, source, folder):
    os.makedirs(os.path.join(root, "sub"))
    setting = f'config.assets_dir = "{folder}"\n' if source == "code" else ""
    with open(os.path.join(root, "s.py"), "w") as stream:
        stream.write(SCENE.format(setting=setting))
    pyproject = ""
    if source == "profile":
        pyproject = f'[[tool.vesk.profile]]\nname = "default"\nassets-dir = "{folder}"\n'
    with open(os.path.join(root, "pyproject.toml"), "w") as stream:
        stream.write(pyproject)
    cfg = f"[CLI]\nassets_dir = {folder}\n" if source == "cfg" else "[CLI]\nframe_rate = 30\n"
    with open(os.path.join(root, "sub", "big.cfg"), "w") as stream:
        stream.write(cfg)


def timed(command, cwd):
    """Wall seconds, CPU seconds, peak resident MB and exit code of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    return (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024,
            os.waitstatus_to_exitcode(status))


def median_of(runs, index):
    return statistics.median(run[index] for run in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vesk")
    parser.add_argument("--sizes", type=int, nargs="+",
                        default=[1000, 2000, 4000, 8000, 16000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--source", nargs="+", default=["cfg", "profile", "code"],
                        choices=["cfg", "profile", "code"])
    args = parser.parse_args()
    vesk = os.path.abspath(args.vesk)
    print("source  chars | uncached wall  cpu    peak  | cold wall    cpu     peak    "
          "database | cpu: cold/uncached  (cold-store)/uncached")
    for source in args.source:
        store = None
        for characters in [1] + args.sizes:
            work = tempfile.mkdtemp(prefix="vesk-long-assets-")
            root = os.path.join(work, "project")
            try:
                write_project(root, source, folder_of(characters))
                cache = os.path.join(root, ".vesk-cache")
                uncached, cold, database = [], [], []
                for _ in range(args.repeat):
                    uncached.append(timed([vesk, "check", "--no-cache", "."], root))
                    shutil.rmtree(cache, ignore_errors=True)
                    cold.append(timed([vesk, "check", "."], root))
                    size = 0
                    for folder, _, files in os.walk(cache):
                        size += sum(os.path.getsize(os.path.join(folder, f)) for f in files)
                    database.append(size / 1e6)
                if {run[3] for run in uncached} != {run[3] for run in cold}:
                    print(f"  exit codes differ: uncached {uncached[0][3]}, cold {cold[0][3]}",
                          file=sys.stderr)
                if store is None:
                    store = median_of(cold, 1) - median_of(uncached, 1)
                print(f"{source:7} {characters:6} | {median_of(uncached, 0):7.3f} s "
                      f"{median_of(uncached, 1):6.3f} {median_of(uncached, 2):5.0f} MB | "
                      f"{median_of(cold, 0):7.3f} s {median_of(cold, 1):7.3f} "
                      f"{median_of(cold, 2):6.0f} MB {statistics.median(database):6.2f} MB | "
                      f"{median_of(cold, 1) / median_of(uncached, 1):5.2f}  "
                      f"{(median_of(cold, 1) - store) / median_of(uncached, 1):5.2f}", flush=True)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
