#!/usr/bin/env python3
"""Differential testing of vesk-pyast against CPython 3.12 on mutated snippets.

Takes the golden snippets of tests/python/data (and optionally lines of real files), mutates
them at the token level (drop, duplicate, swap, insert a token from a vocabulary) and reports
every mutant where the two disagree on accept/reject or on the tree, shortest first. The
documented differences of conformance.py are not reported.

Usage: differential.py [--binary PATH] [--rounds N] [--per-round N] [--seed N] [--extra FILE...]
"""

import argparse
import ast
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import tokenize
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import conformance  # noqa: E402

VOCABULARY = [
    "(", ")", "[", "]", "{", "}", ",", ":", ";", ".", "...", "=", ":=", "*", "**", "+", "-", "~",
    "/", "//", "%", "@", "|", "&", "^", "<<", ">>", "<", ">", "==", "!=", "<=", ">=", "->", "!",
    "lambda", "if", "else", "elif", "for", "in", "not", "is", "and", "or", "async", "await",
    "yield", "from", "import", "as", "with", "def", "class", "return", "del", "global",
    "nonlocal", "pass", "try", "except", "finally", "raise", "while", "match", "case", "type",
    "_", "x", "y", "None", "True", "0", "1.5", "2j", "'s'", "b'b'", "f'{x}'", "f'{x=}'",
    "f'{x!r:>{y}}'", "\n", "\n    ", "\\\n", "#c\n",
]


def tokens_of(source):
    try:
        return [t.string for t in tokenize.generate_tokens(io.StringIO(source).readline)
                if t.type not in (tokenize.ENDMARKER,)]
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None


def join(tokens):
    out = []
    for t in tokens:
        if out and not out[-1].endswith(("\n", " ")) and t not in ("\n",):
            out.append(" ")
        out.append(t)
    return "".join(out)


def mutate(source, rng):
    toks = tokens_of(source)
    if not toks:
        return source
    toks = [t for t in toks if t != ""]
    for _ in range(rng.randint(1, 3)):
        op = rng.random()
        i = rng.randrange(len(toks)) if toks else 0
        if op < 0.3 and toks:
            del toks[i]
        elif op < 0.5 and toks:
            toks.insert(i, toks[i])
        elif op < 0.65 and len(toks) > 1:
            j = rng.randrange(len(toks))
            toks[i], toks[j] = toks[j], toks[i]
        else:
            toks.insert(i, rng.choice(VOCABULARY))
    text = join(toks)
    return text if text.endswith("\n") else text + "\n"


def cpython(source):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(source.encode("utf-8", "surrogatepass"))
        return ("ok", ast.dump(tree, include_attributes=True))
    except (SyntaxError, ValueError, MemoryError, RecursionError) as e:
        return ("error", f"{type(e).__name__}: {getattr(e, 'msg', None) or e}")


def main():
    conformance.reexec_with_312()
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "..", "build", "dev", "vesk-pyast"))
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--per-round", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--extra", nargs="*", default=[])
    args = parser.parse_args()

    data = os.path.join(HERE, "data")
    seeds = []
    for name in sorted(os.listdir(data)):
        if name.endswith(".py.txt"):
            with open(os.path.join(data, name), encoding="utf-8") as f:
                seeds += [s + "\n" for s in f.read().rstrip("\n").split("\n---\n")]
    for path in args.extra:
        with open(path, encoding="utf-8", errors="replace") as f:
            seeds += [line for line in f if line.strip()]

    rng = random.Random(args.seed)
    warnings.simplefilter("ignore")
    found = {}
    both_ok = 0
    both_error = 0
    tmp = tempfile.mkdtemp(prefix="vesk-diff-")
    try:
        for round_no in range(args.rounds):
            mutants = [mutate(rng.choice(seeds), rng) for _ in range(args.per_round)]
            paths = []
            for i, m in enumerate(mutants):
                p = os.path.join(tmp, f"m{i}.py")
                with open(p, "w", encoding="utf-8", newline="") as f:
                    f.write(m)
                paths.append(p)
            mine = {}
            for i in range(0, len(paths), 100):
                mine.update(conformance.vesk_results(args.binary, paths[i:i + 100]))
            for p, m in zip(paths, mutants):
                a, b = mine[p], cpython(m)
                if a[0] == b[0] == "error":
                    both_error += 1
                    continue
                if a == b:
                    both_ok += 1
                    continue
                if conformance.documented_difference(p, a, b):
                    continue
                kind = "tree" if a[0] == b[0] else f"vesk {a[0]} / cpython {b[0]}"
                if m not in found.values():
                    found[(kind, m)] = m
                    detail = a[1][:160] if a[0] == "error" else b[1][:160]
                    print(f"--- {kind}: {m!r}\n    {detail}")
            print(f"round {round_no + 1}: {len(found)} disagreements so far "
                  f"(agreed: {both_ok} accepted, {both_error} rejected)", file=sys.stderr)
    finally:
        shutil.rmtree(tmp)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
