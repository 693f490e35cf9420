#!/usr/bin/env python3
"""Compares vesk-pyast with CPython 3.12's ast module over a set of Python files.

For every file both sides either accept it (then the ast.dump(..., include_attributes=True)
texts must be identical) or reject it. Known, intended differences are reported separately:

  stricter than ast.parse:  duplicate argument names, a repeated keyword argument (CPython only
                            rejects these when compiling), a `utf-8-sig` coding declaration,
                            bytes that are not UTF-8 inside a comment (decoding is strict)
  more lenient:             a UTF-8 byte-order mark with a `utf8` declaration, bytes beyond
                            ASCII in a file declared `ascii` (read as windows-1252)

Usage: conformance.py [--binary PATH] [--jobs N] [--verbose] [FILE_OR_DIR...]
Without paths it checks the whole standard library of the running CPython. Needs CPython 3.12;
where it is missing the script says so and exits successfully.
"""

import argparse
import ast
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import sysconfig

REQUIRED = (3, 12)


def reexec_with_312():
    if sys.version_info[:2] == REQUIRED:
        return
    if os.environ.get("VESK_CONFORMANCE_REEXEC"):
        print("conformance: skipped (CPython 3.12 not available)")
        sys.exit(0)
    env = dict(os.environ, PYENV_VERSION="3.12.1", VESK_CONFORMANCE_REEXEC="1")
    exe = shutil.which("python3.12")
    if exe is None:
        print("conformance: skipped (CPython 3.12 not available)")
        sys.exit(0)
    os.execve(exe, [exe, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def find_files(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, names in os.walk(p):
                dirs.sort()
                for n in sorted(names):
                    if n.endswith(".py"):
                        files.append(os.path.join(root, n))
        else:
            files.append(p)
    return files


def cpython_result(path):
    """('ok', dump) or ('error', message) as CPython 3.12 sees the file."""
    import warnings
    with open(path, "rb") as f:
        data = f.read()
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(data, path)
    except (SyntaxError, ValueError, UnicodeDecodeError, MemoryError, RecursionError) as e:
        return ("error", f"{type(e).__name__}: {getattr(e, 'msg', None) or e}")
    try:
        sys.setrecursionlimit(20000)
        return ("ok", ast.dump(tree, include_attributes=True))
    except (ValueError, RecursionError) as e:
        return ("error", f"{type(e).__name__} in dump: {e}")


def vesk_results(binary, paths):
    """Runs the tool over a batch; returns {path: ('ok', dump) | ('error', message)}."""
    out = {}
    proc = subprocess.run([binary] + paths, capture_output=True)
    text = proc.stdout.decode("utf-8", errors="surrogateescape")
    if len(paths) == 1:
        chunks = [(paths[0], text)]
    else:
        chunks = []
        parts = re.split(r"^==> (.*) <==\n", text, flags=re.M)
        for i in range(1, len(parts), 2):
            chunks.append((parts[i], parts[i + 1]))
    for path, body in chunks:
        body = body[:-1] if body.endswith("\n") else body
        if body.startswith("error: "):
            out[path] = ("error", body[len("error: "):])
        else:
            out[path] = ("ok", body)
    for p in paths:
        if p not in out:
            out[p] = ("error", f"tool crashed (exit {proc.returncode}): {proc.stderr.decode(errors='replace')[-300:]}")
    return out


def documented_difference(path, mine, theirs):
    """Name of the documented difference explaining a disagreement, or None."""
    if mine[0] == "error" and theirs[0] == "ok":
        msg = mine[1]
        if "duplicate argument" in msg or "keyword argument repeated" in msg:
            return "stricter: duplicate or repeated argument"
        if "source encoding utf-8-sig is not supported" in msg.lower():
            return "stricter: utf-8-sig declaration"
        m = re.search(r"cannot decode file as utf-8 \(invalid byte at offset (\d+)\)", msg)
        if m:
            with open(path, "rb") as f:
                data = f.read()
            offset = int(m.group(1)) + (3 if data.startswith(b"\xef\xbb\xbf") else 0)
            line_start = data.rfind(b"\n", 0, offset) + 1
            if b"#" in data[line_start:offset]:
                return "stricter: invalid UTF-8 in a comment"
    if mine[0] == "ok" and theirs[0] == "error":
        with open(path, "rb") as f:
            head = f.read(400)
        if head.startswith(b"\xef\xbb\xbf") and "with BOM" in theirs[1]:
            return "lenient: byte-order mark with a utf8 declaration"
        if re.search(rb"coding[:=]\s*(us-)?ascii", head, re.I) and ("decode" in theirs[1] or "ascii" in theirs[1]):
            return "lenient: ascii read as windows-1252"
    return None


def first_difference(a, b):
    i = 0
    n = min(len(a), len(b))
    while i < n and a[i] == b[i]:
        i += 1
    lo = max(0, i - 120)
    return f"    vesk:    ...{a[lo:i + 120]}\n    cpython: ...{b[lo:i + 120]}"


def main():
    reexec_with_312()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=None, help="vesk-pyast executable")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--batch", type=int, default=40)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()

    binary = args.binary
    if binary is None:
        here = os.path.dirname(os.path.abspath(__file__))
        binary = os.path.join(here, "..", "..", "build", "dev", "vesk-pyast")
    if not os.path.exists(binary):
        print(f"conformance: vesk-pyast not found at {binary}")
        return 2
    paths = args.paths or [sysconfig.get_paths()["stdlib"]]
    files = find_files(paths)

    mine = {}
    batches = [files[i:i + args.batch] for i in range(0, len(files), args.batch)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(lambda b: vesk_results(binary, b), batches):
            mine.update(result)
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        theirs = dict(zip(files, pool.map(cpython_result, files, chunksize=8)))

    agree = 0
    rejected_both = 0
    documented = {}
    accept_reject = []
    tree_diffs = []
    for f in files:
        m, t = mine[f], theirs[f]
        if m[0] == "ok" and t[0] == "ok":
            if m[1] == t[1]:
                agree += 1
            else:
                tree_diffs.append(f)
        elif m[0] == "error" and t[0] == "error":
            agree += 1
            rejected_both += 1
        else:
            why = documented_difference(f, m, t)
            if why:
                documented.setdefault(why, []).append(f)
            else:
                accept_reject.append(f)

    for f in accept_reject:
        m, t = mine[f], theirs[f]
        print(f"ACCEPT/REJECT {f}\n    vesk:    {m[0]}: {m[1][:200] if m[0] == 'error' else ''}\n"
              f"    cpython: {t[0]}: {t[1][:200] if t[0] == 'error' else ''}")
    for f in tree_diffs:
        print(f"TREE {f}")
        print(first_difference(mine[f][1], theirs[f][1]))
    for why, fs in sorted(documented.items()):
        for f in fs:
            print(f"documented ({why}): {f}")
        if args.verbose:
            for f in fs:
                print(f"    vesk: {mine[f]!r:.200}\n    cpython: {theirs[f]!r:.200}")

    n_doc = sum(len(v) for v in documented.values())
    print(f"files: {len(files)}  agree: {agree} (both reject: {rejected_both})  documented differences: {n_doc}  "
          f"accept/reject disagreements: {len(accept_reject)}  tree differences: {len(tree_diffs)}")
    return 0 if not accept_reject and not tree_diffs else 1


if __name__ == "__main__":
    sys.exit(main())
