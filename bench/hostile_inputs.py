#!/usr/bin/env python3
"""Times vesk on inputs built to be expensive, each next to the plain run it must stay close to.

    python3 bench/hostile_inputs.py build/vesk [--repeat N] [--only NAME ...]

Cases (NAME: what is timed):
  baseline: one file with 20,000 findings (bad suppression comments, hex literals around them):
            plain check, --write-baseline, then --baseline with the written file.
  nested:   a chain of 800 and of 3,000 nested directories with one Python file at the bottom:
            check of the project root.
  ignores:  8,000 findings in one file and a per-file-ignores entry with a 10 kB pattern that
            does not match: plain check against the same without the entry.

Every project is made in a temporary directory with its own pyproject.toml; the best wall time of
--repeat runs counts.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run(vesk, args, cwd):
    start = time.perf_counter()
    done = subprocess.run([vesk, *args], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"vesk {' '.join(args)} failed ({done.returncode}): {done.stderr.decode()}")
    return elapsed


def best(vesk, args, cwd, repeat):
    return min(run(vesk, args, cwd) for _ in range(repeat))


def project(root, pyproject="[tool.vesk]\n"):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as f:
        f.write(pyproject)
    return root


def many_findings(path, count):
    # Each comment line is one MLC001; the code lines around it hold long hex literals, which
    # the baseline's token hash turns into decimal.
    lines = []
    for i in range(count):
        if i % 4 == 0:
            lines.append(f"x{i} = 0x{'f' * 200}\n")
        lines.append("# vesk: ignore[NOPE999]\n")
    with open(path, "w") as f:
        f.writelines(lines)


def case_baseline(vesk, work, repeat):
    root = project(os.path.join(work, "baseline"))
    many_findings(os.path.join(root, "many.py"), 20000)
    plain = best(vesk, ["check", "--no-cache", "--format", "concise"], root, repeat)
    write = best(vesk, ["check", "--no-cache", "--format", "concise", "--write-baseline",
                        "base.json"], root, repeat)
    apply = best(vesk, ["check", "--no-cache", "--format", "concise", "--baseline", "base.json"],
                 root, repeat)
    print(f"baseline: plain {plain:.3f} s, --write-baseline {write:.3f} s "
          f"({write / plain:.1f}x), --baseline {apply:.3f} s ({apply / plain:.1f}x)")


def case_nested(vesk, work, repeat):
    for depth in (800, 3000):
        root = project(os.path.join(work, f"nested{depth}"))
        # Built from the inside, so no path handed to the system grows past its limit.
        fd = os.open(root, os.O_RDONLY)
        for _ in range(depth):
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        with open(os.open("deep.py", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
            f.write("x = 1\n")
        os.close(fd)
        elapsed = best(vesk, ["check", "--no-cache", "--format", "concise"], root, repeat)
        print(f"nested: {depth} directories {elapsed:.3f} s")
        # rmtree walks by path and would pass the path limit: remove from the inside as well.
        remove_chain(root, depth)


def remove_chain(root, depth):
    fds = [os.open(root, os.O_RDONLY)]
    for _ in range(depth):
        fds.append(os.open("d", os.O_RDONLY, dir_fd=fds[-1]))
    os.unlink("deep.py", dir_fd=fds[-1])
    for level in range(depth, 0, -1):
        os.close(fds[level])
        os.rmdir("d", dir_fd=fds[level - 1])
    os.close(fds[0])
    shutil.rmtree(root)


def case_ignores(vesk, work, repeat):
    plain_root = project(os.path.join(work, "ignores-plain"))
    pattern = "*a" * 5000 + ".py"
    long_root = project(os.path.join(work, "ignores-long"),
                        f'[tool.vesk.per-file-ignores]\n"{pattern}" = ["MLC001"]\n')
    for root in (plain_root, long_root):
        many_findings(os.path.join(root, "many.py"), 8000)
    plain = best(vesk, ["check", "--no-cache", "--format", "concise"], plain_root, repeat)
    long = best(vesk, ["check", "--no-cache", "--format", "concise"], long_root, repeat)
    print(f"ignores: plain {plain:.3f} s, 10 kB per-file-ignores pattern {long:.3f} s "
          f"({long / plain:.1f}x)")


CASES = {"baseline": case_baseline, "nested": case_nested, "ignores": case_ignores}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="*", choices=sorted(CASES))
    args = parser.parse_args()
    vesk = os.path.abspath(args.vesk)
    with tempfile.TemporaryDirectory(prefix="vesk-hostile-") as work:
        for name in args.only or CASES:
            CASES[name](vesk, work, args.repeat)


if __name__ == "__main__":
    main()
