#!/usr/bin/env python3
"""Measures CPython 3.12's ast.parse and vesk's parser on the same files in the same run.

Usage: compare_cpython.py [--bench PATH] [--repeat N] [PATH...]
Without paths it uses the standard library of the running CPython. Only files that CPython
parses take part; both sides work on decoded text (file reading and decoding are not timed),
single-threaded, best of N rounds. Prints both throughputs and their ratio.
"""

import argparse
import ast
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time
import warnings


def reexec_with_312():
    if sys.version_info[:2] == (3, 12):
        return
    exe = shutil.which("python3.12")
    if exe is None or os.environ.get("VESK_BENCH_REEXEC"):
        print("compare_cpython: CPython 3.12 not available")
        sys.exit(0)
    env = dict(os.environ, PYENV_VERSION="3.12.1", VESK_BENCH_REEXEC="1")
    os.execve(exe, [exe, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def main():
    reexec_with_312()
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(here, "..", "build", "release", "bench_python_parse"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    if not os.path.exists(args.bench):
        print(f"compare_cpython: {args.bench} not found (build bench_python_parse first)")
        return 2

    files = []
    for p in args.paths or [sysconfig.get_paths()["stdlib"]]:
        if os.path.isdir(p):
            for root, dirs, names in os.walk(p):
                dirs.sort()
                files += [os.path.join(root, n) for n in sorted(names) if n.endswith(".py")]
        else:
            files.append(p)

    sources = []
    warnings.simplefilter("ignore")
    for f in files:
        with open(f, "rb") as fh:
            data = fh.read()
        try:
            ast.parse(data)
            text = data.decode(_encoding_of(data))
        except Exception:
            continue
        sources.append((f, text))
    total = sum(len(t.encode("utf-8")) for _, t in sources)

    best = float("inf")
    for _ in range(args.repeat):
        start = time.perf_counter()
        for _, text in sources:
            ast.parse(text)
        best = min(best, time.perf_counter() - start)

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as lst:
        lst.write("\n".join(f for f, _ in sources))
        list_path = lst.name
    try:
        out = subprocess.run([args.bench, "--repeat", str(args.repeat), "--list", list_path],
                             capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(list_path)
    vesk_seconds = float(re.search(r"vesk_parse_seconds=([0-9.]+)", out).group(1))

    mb = total / 1e6
    print(out.strip())
    print(f"cpython ast.parse: {best:.3f} s, {mb / best:.1f} MB/s over {len(sources)} files ({mb:.1f} MB)")
    print(f"vesk parse_module: {vesk_seconds:.3f} s, {mb / vesk_seconds:.1f} MB/s")
    print(f"ratio: {best / vesk_seconds:.1f}x")
    return 0


def _encoding_of(data):
    import tokenize
    import io
    try:
        return tokenize.detect_encoding(io.BytesIO(data).readline)[0]
    except SyntaxError:
        return "utf-8"


if __name__ == "__main__":
    sys.exit(main())
