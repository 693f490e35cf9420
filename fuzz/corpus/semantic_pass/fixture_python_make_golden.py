#!/usr/bin/env python3
"""Regenerates the golden dumps of tests/python/data/*.py.txt with CPython 3.12.

Each .py.txt file holds snippets separated by lines reading exactly "---"; each snippet is a
module's source (a line feed is added after its last line). The .golden file next to it holds
one line per snippet: "ok " and CPython's ast.dump(tree, include_attributes=True), or "error "
and CPython's message; in positions.golden the message follows the error's "line:column ". Run it only when snippets change:
    PYENV_VERSION=3.12.1 python3.12 tests/python/make_golden.py
"""
import ast
import glob
import os
import sys
import warnings

if sys.version_info[:2] != (3, 12):
    sys.exit("make_golden.py needs CPython 3.12")

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
for path in sorted(glob.glob(os.path.join(here, "*.py.txt"))):
    with open(path, encoding="utf-8", newline="") as f:
        snippets = f.read().rstrip("\n").split("\n---\n")
    with_positions = os.path.basename(path) == "positions.py.txt"
    lines = []
    for snippet in snippets:
        source = (snippet + "\n").encode("utf-8")
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                tree = ast.parse(source)
            lines.append("ok " + ast.dump(tree, include_attributes=True))
        except (SyntaxError, ValueError) as e:
            msg = getattr(e, "msg", None) or str(e)
            where = f"{e.lineno}:{e.offset} " if with_positions else ""
            lines.append("error " + where + msg.replace("\n", " "))
    with open(path[: -len(".py.txt")] + ".golden", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{os.path.basename(path)}: {len(snippets)} snippets")
