#!/usr/bin/env python3
"""Checks that the analysis cache answers as the uncached run does after random edits.

    python3 bench/cache_random_edits.py build/vesk [PROJECT ...] [--edits N] [--seed S]
                                        [--keep]

Each project (default: every folder of the corpus' community/, found as the tests find the
corpus: $VESK_CORPUS_ROOT, else ../shared/corpus beside the repository) is copied into a
temporary directory without its cache. Then, N times, one random edit is made and the project
is checked three times: without the cache, with it (the edited state's first run, which reuses
what still holds and stores the rest) and with it again (the whole-project entry). Both cached
runs must give the uncached run's standard output, standard error and exit code byte for byte,
but for the no-scene hint, which a run answered whole from the cache does not say.
The reports go to this process, never into the project: a file written in the root is a change
the root's own stamp sees, which would hide a dependency the cache misses.

The edits, each as likely as the others:
  python:   a line of a Python file deleted, duplicated or swapped with the next one
  literal:  a module-level ImageMobject or SVGMobject of a literal path the project uses (or of
            a new one), or a `config.assets_dir` setting, appended to a Python file
  cfg:      a `.cfg` file written in the root or a folder below it (a new one, or a new folder):
            a [CLI] section setting assets_dir to a folder that holds assets, to one that does
            not, to an unknown `{media_dir}` value, or frame_rate; or a section without them;
            or an existing `.cfg` file removed
  pyproject: pyproject.toml of the root written with random tool.vesk settings and render
            profiles (assets-dir, working-directory, respect-manim-cfg, min-confidence, select,
            ignore), or removed
  asset:    an image or SVG that a literal names written where the search may look, given
            other content, renamed to another case, or removed
  outside:  a file in a folder beside the project (never inside it) written as a `.cfg` file
            with the settings above, as a Python module of a scene that adds an image, as an
            image, or as a folder; or removed, so links to it lead nowhere; or a link written
            in a folder of the project (a `.cfg` name, a Python file, an asset a literal names),
            relative or absolute, pointing at one of those files or at one not written yet
Every few edits the three runs take --min-confidence low instead of the default floor.

Prints one line per project (edits, runs, mismatches, seconds, edits of each kind) and, for
each mismatch, the edit sequence that led to it; exits 1 when any run differed. --keep leaves the copies in place.
"""

import argparse
import difflib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

LITERAL = re.compile(r'(ImageMobject|SVGMobject)\(\s*(?:file_name\s*=\s*|filename_or_array\s*=\s*)?'
                     r'"([^"\\\n]+)"')
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 16
SVGS = [b"<svg/>", b'<svg xmlns="http://www.w3.org/2000/svg"><text>x</text></svg>',
        b"<svg><path d='M0 0'/></svg>"]


def default_projects(repository):
    corpus = os.environ.get("VESK_CORPUS_ROOT") or os.path.join(
        os.path.dirname(repository), "shared", "corpus")
    community = os.path.join(corpus, "community")
    if not os.path.isdir(community):
        sys.exit(f"no corpus at {community} (set VESK_CORPUS_ROOT)")
    return sorted(os.path.join(community, name) for name in os.listdir(community)
                  if os.path.isdir(os.path.join(community, name)))


def repository_dir():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    # A linked worktree's corpus is beside the checkout that holds its git folder.
    try:
        common = subprocess.run(["git", "rev-parse", "--path-format=absolute",
                                 "--git-common-dir"], cwd=here, capture_output=True, text=True,
                                check=True).stdout.strip()
        return os.path.dirname(common)
    except (OSError, subprocess.CalledProcessError):
        return here


class Project:
    def __init__(self, root, rng):
        self.root = root
        self.rng = rng
        # Beside the project, never below it: reached only through links.
        self.outside = os.path.join(os.path.dirname(root), "outside")
        os.makedirs(self.outside, exist_ok=True)

    def walk(self, predicate):
        out = []
        for folder, dirs, files in os.walk(self.root):
            dirs[:] = sorted(d for d in dirs if d != ".vesk-cache")
            for name in sorted(files):
                path = os.path.join(folder, name)
                # A link that leads nowhere (its file outside removed) holds nothing to edit.
                if os.path.exists(path) and predicate(path):
                    out.append(path)
        return out

    def folders(self):
        out = [self.root]
        for folder, dirs, _ in os.walk(self.root):
            dirs[:] = sorted(d for d in dirs if d != ".vesk-cache")
            out.extend(os.path.join(folder, d) for d in dirs
                       if not os.path.islink(os.path.join(folder, d)))
        return out

    def python_files(self):
        return self.walk(lambda p: p.endswith(".py"))

    def literals(self):
        found = set()
        for path in self.python_files():
            with open(path, "rb") as stream:
                text = stream.read().decode("utf-8", "replace")
            for kind, literal in LITERAL.findall(text):
                found.add((kind, literal))
        return sorted(found)

    def relative(self, path):
        return os.path.relpath(path, self.root)

    # --- the edits; each returns a short description ---

    def edit_python(self):
        files = self.python_files()
        if not files:
            return self.edit_literal()
        path = self.rng.choice(files)
        with open(path, "rb") as stream:
            lines = stream.read().split(b"\n")
        i = self.rng.randrange(len(lines))
        how = self.rng.choice(["delete", "duplicate", "swap"])
        if how == "delete":
            del lines[i]
        elif how == "duplicate":
            lines.insert(i, lines[i])
        elif i + 1 < len(lines):
            lines[i], lines[i + 1] = lines[i + 1], lines[i]
        with open(path, "wb") as stream:
            stream.write(b"\n".join(lines))
        return f"python: {how} line {i + 1} of {self.relative(path)}"

    def folder_names(self):
        names = [self.relative(f) for f in self.folders() if f != self.root]
        return names + ["missing_folder", "img", "assets"]

    def edit_literal(self):
        files = self.python_files()
        if not files:
            path = os.path.join(self.root, "scene.py")
            files = [path]
        path = self.rng.choice(files)
        literals = self.literals()
        choice = self.rng.random()
        if choice < 0.2:
            line = f'config.assets_dir = "{self.rng.choice(self.folder_names())}"'
            text = "from manim import config\n" + line
        else:
            if literals and choice < 0.8:
                kind, literal = self.rng.choice(literals)
            else:
                kind = self.rng.choice(["ImageMobject", "SVGMobject"])
                literal = self.rng.choice(["pic.png", "img/new.png", "logo.svg", "Logo",
                                           "art/diagram.svg"])
            line = f'_edited_{self.rng.randrange(10**6)} = {kind}("{literal}")'
            text = "from manim import *\n" + line
        with open(path, "ab") as stream:
            stream.write(("\n" + text + "\n").encode())
        return f"literal: appended {line!r} to {self.relative(path)}"

    def edit_cfg(self):
        existing = self.walk(lambda p: p.endswith(".cfg"))
        if existing and self.rng.random() < 0.25:
            path = self.rng.choice(existing)
            os.remove(path)
            return f"cfg: removed {self.relative(path)}"
        if existing and self.rng.random() < 0.4:
            path = self.rng.choice(existing)
        else:
            folder = self.rng.choice(self.folders())
            if self.rng.random() < 0.2:
                folder = os.path.join(folder, f"new{self.rng.randrange(100)}")
            name = self.rng.choice(["manim.cfg", "manim.cfg", "render.cfg", "setup.cfg"])
            path = os.path.join(folder, name)
        lines = self.cfg_lines()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.islink(path) and os.path.isdir(path):
            os.remove(path)  # a link to a folder outside: written as a file instead
        with open(path, "w") as stream:
            stream.write("\n".join(lines) + "\n")
        return f"cfg: wrote {self.relative(path)}: {lines!r}"

    def edit_pyproject(self):
        path = os.path.join(self.root, "pyproject.toml")
        if os.path.exists(path) and self.rng.random() < 0.25:
            os.remove(path)
            return "pyproject: removed"
        tool = []
        if self.rng.random() < 0.3:
            tool.append(f'min-confidence = "{self.rng.choice(["low", "medium", "high"])}"')
        if self.rng.random() < 0.3:
            tool.append(f'ignore = ["{self.rng.choice(["MLR104", "MLR", "MLP219", "MLC"])}"]')
        if self.rng.random() < 0.2:
            tool.append(f'select = ["{self.rng.choice(["MLR", "MLR104", "MLC", "MLD"])}"]')
        if self.rng.random() < 0.3:
            tool.append(f"respect-manim-cfg = {self.rng.choice(['true', 'false'])}")
        text = "[tool.vesk]\n" + "".join(line + "\n" for line in tool)
        for n in range(self.rng.choice([0, 0, 1, 2])):
            text += f'\n[[tool.vesk.profile]]\nname = "p{n}"\n'
            if self.rng.random() < 0.7:
                text += f'assets-dir = "{self.rng.choice(self.folder_names())}"\n'
            if self.rng.random() < 0.3:
                folder = self.rng.choice(["."] + self.folder_names()[:3])
                text += f'working-directory = "{folder}"\n'
        with open(path, "w") as stream:
            stream.write(text)
        return f"pyproject: wrote {text!r}"

    def edit_asset(self):
        literals = [(k, l) for k, l in self.literals() if not l.startswith(("/", "~"))]
        assets = self.walk(lambda p: p.lower().endswith((".png", ".svg", ".jpg")))
        choice = self.rng.random()
        if assets and choice < 0.2:
            path = self.rng.choice(assets)
            os.remove(path)
            return f"asset: removed {self.relative(path)}"
        if assets and choice < 0.35:
            path = self.rng.choice(assets)
            folder, name = os.path.split(path)
            other = name.swapcase() if self.rng.random() < 0.5 else name.capitalize()
            os.rename(path, os.path.join(folder, other))
            return f"asset: renamed {self.relative(path)} to {other}"
        if assets and choice < 0.5:
            path = self.rng.choice(assets)
            with open(path, "wb") as stream:
                stream.write(self.rng.choice(SVGS) if path.lower().endswith(".svg") else PNG)
            return f"asset: rewrote {self.relative(path)}"
        if not literals:
            literals = [("ImageMobject", "pic.png"), ("SVGMobject", "logo.svg")]
        kind, literal = self.rng.choice(literals)
        literal = literal.removeprefix("./")
        if kind == "SVGMobject" and not literal.lower().endswith(".svg"):
            literal += ".svg"
        elif kind == "ImageMobject" and "." not in os.path.basename(literal):
            literal += ".png"
        base = self.rng.choice(self.folders())
        path = os.path.join(base, literal)
        if not os.path.realpath(path).startswith(os.path.realpath(self.root) + os.sep):
            return "asset: nothing (the literal leads out of the project)"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(self.rng.choice(SVGS) if kind == "SVGMobject" else PNG)
        return f"asset: wrote {self.relative(path)}"

    def asset_folders(self):
        """The folders, relative to the root, that hold an image or SVG file."""
        files = self.walk(lambda p: p.lower().endswith((".png", ".svg", ".jpg")))
        return sorted({self.relative(os.path.dirname(f)) for f in files})

    def cfg_lines(self):
        values = self.folder_names() + ["{media_dir}/x", "missing", "."]
        # A folder that holds an asset half the time: a setting that decides whether a literal
        # resolves.
        held = self.asset_folders() if self.rng.random() < 0.5 else []
        lines = []
        if self.rng.random() < 0.8:
            lines.append(self.rng.choice(["[CLI]", "[cli]", "[other]"]))
            if self.rng.random() < 0.7:
                lines.append(f"assets_dir = {self.rng.choice(held or values)}")
            if self.rng.random() < 0.3:
                lines.append(f"frame_rate = {self.rng.choice(['30', '60', '15', 'abc'])}")
        else:
            lines.append("# nothing")
        return lines

    def outside_names(self):
        return ["a.cfg", "b.cfg", "manim.cfg", "a.cfg", "manim.cfg", "scene_out.py", "pic.png",
                "logo.svg", "dir.cfg"]

    def edit_outside(self):
        name = self.rng.choice(self.outside_names())
        target = os.path.join(self.outside, name)
        choice = self.rng.random()
        if choice < 0.45:
            if os.path.isdir(target) and not os.path.islink(target):
                shutil.rmtree(target)
            elif os.path.lexists(target):
                os.remove(target)
            if self.rng.random() < 0.1:
                os.makedirs(target, exist_ok=True)
                return f"outside: made {name} a folder"
            if name.endswith(".cfg"):
                content = ("\n".join(self.cfg_lines()) + "\n").encode()
            elif name.endswith(".py"):
                literal = self.rng.choice(["pic.png", "img/new.png", "logo.svg", "Logo"])
                kind = "SVGMobject" if literal.endswith(".svg") else "ImageMobject"
                content = ("from manim import *\nclass Outside(Scene):\n"
                           "    def construct(self):\n"
                           f"        self.add({kind}(\"{literal}\"))\n").encode()
            else:
                content = self.rng.choice(SVGS) if name.endswith(".svg") else PNG
            with open(target, "wb") as stream:
                stream.write(content)
            return f"outside: wrote {name}: {content[:60]!r}"
        if choice < 0.55:
            if os.path.isdir(target) and not os.path.islink(target):
                shutil.rmtree(target)
            elif os.path.lexists(target):
                os.remove(target)
            return f"outside: removed {name}"
        folder = self.rng.choice(self.folders())
        if name.endswith(".cfg"):
            link_name = self.rng.choice(["manim.cfg", "render.cfg", name])
        elif name.endswith(".py"):
            link_name = "linked_scene.py"
        else:
            link_name = name
        link = os.path.join(folder, link_name)
        if os.path.isdir(link) and not os.path.islink(link):
            return "outside: nothing (a folder holds the link's name)"
        pointed = target if self.rng.random() < 0.5 else os.path.relpath(target, folder)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(pointed, link)
        return f"outside: linked {self.relative(link)} to {pointed}"

    def edit(self):
        kind = self.rng.choice(["python", "literal", "cfg", "pyproject", "asset", "outside"])
        return getattr(self, "edit_" + kind)()


def run(vesk, root, options):
    done = subprocess.run([vesk, "check", "--format", "json", *options, "."], cwd=root,
                          capture_output=True, timeout=600)
    return done.stdout, done.stderr, done.returncode


def copy_project(source, target):
    shutil.copytree(source, target, symlinks=True,
                    ignore=shutil.ignore_patterns(".vesk-cache"))


def without_hint(result):
    out, err, code = result
    kept = b"".join(line for line in err.splitlines(keepends=True)
                    if not line.startswith(b"vesk: hint: "))
    return out, kept, code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vesk")
    parser.add_argument("projects", nargs="*")
    parser.add_argument("--edits", type=int, default=20, help="edits per project")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_intermixed_args()
    vesk = os.path.abspath(args.vesk)
    projects = args.projects or default_projects(repository_dir())
    failures = 0
    total_edits = total_runs = 0
    for index, source in enumerate(projects):
        rng = random.Random(args.seed * 1000 + index)
        work = tempfile.mkdtemp(prefix="vesk-random-edits-")
        root = os.path.join(work, "project")
        copy_project(source, root)
        project = Project(root, rng)
        history = []
        mismatches = 0
        runs = 0
        start = time.perf_counter()
        try:
            for step in range(args.edits + 1):
                history.append("(as copied)" if step == 0 else project.edit())
                options = ["--min-confidence", "low"] if step % 5 == 4 else []
                uncached = run(vesk, root, ["--no-cache", *options])
                runs += 1
                for attempt in ("first", "again"):
                    cached = run(vesk, root, options)
                    runs += 1
                    if cached != uncached and cached != without_hint(uncached):
                        mismatches += 1
                        print(f"MISMATCH in {os.path.basename(source)}, edit {step} "
                              f"({attempt} cached run, options {options}):", file=sys.stderr)
                        for n, line in enumerate(history):
                            print(f"  {n}: {line}", file=sys.stderr)
                        for name, a, b in zip(("stdout", "stderr", "exit"), cached, uncached):
                            if a == b:
                                continue
                            if name == "exit":
                                print(f"  exit: cached {a}, uncached {b}", file=sys.stderr)
                                continue
                            diff = difflib.unified_diff(
                                b.decode("utf-8", "replace").splitlines(),
                                a.decode("utf-8", "replace").splitlines(),
                                f"{name} uncached", f"{name} cached", lineterm="", n=2)
                            for line in list(diff)[:60]:
                                print("  " + line, file=sys.stderr)
        finally:
            if args.keep:
                print(f"  kept {root}")
            else:
                shutil.rmtree(work, ignore_errors=True)
        seconds = time.perf_counter() - start
        kinds = {}
        for line in history[1:]:
            kind = line.split(":")[0]
            kinds[kind] = kinds.get(kind, 0) + 1
        print(f"{os.path.basename(source)}: {args.edits} edits, {runs} runs, "
              f"{mismatches} mismatches, {seconds:.1f} s "
              f"({', '.join(f'{k} {n}' for k, n in sorted(kinds.items()))})", flush=True)
        failures += mismatches
        total_edits += args.edits
        total_runs += runs
    print(f"total: {len(projects)} projects, {total_edits} edits, {total_runs} runs, "
          f"{failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
