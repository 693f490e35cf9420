#!/usr/bin/env python3
"""Times `vesk static-facts` on projects whose scenes share a base class, against the bytes written.

    python3 bench/static_facts_growth.py build/vesk [--files F [F ...]] [--objects O] [--plays P]
                                         [--repeat N] [--timeline]
    python3 bench/static_facts_growth.py --write DIR [--files F] [--objects O] [--plays P]

The generated project is the shape of real projects whose scenes all subclass one project base
class whose setup builds the stage: base.py holds `Base(Scene)`, whose `setup` makes O objects
(groups, dots with updaters, `always_redraw` followers, formulas) and adds each to the scene, and
two helpers that play; each of the F scene files holds one scene deriving from `Base` whose
`construct` makes P steps (plays on the shared objects, helper calls, short loops, waits). The
same sizes always give the same bytes.

The document's size is fixed by its format: every play lists every object of its scene (the
render order's candidates and the membership before and after it), each unknown fact of an
object around a play is a coverage frontier, and an updater's record and risk list every play of
its scene. So a scene writes about P x O membership entries, and the document grows with
F x P x O. Each size in --files (default 25 50 100: one doubling after another) is run --repeat
times, the document read and counted as it comes; the best run counts. Printed are the bytes,
wall and CPU time, peak resident memory, the seconds per GB written, the bytes written to
temporary files (the coverage frontiers and risks past their memory budget, a steadier figure
than time on a busy machine) and, per doubling, the ratios of time, of bytes and of temporary
bytes: linear when they agree. With --timeline the longest stretch in
which nothing was written is printed too (the stall the coverage section's collection makes
before its first frontier can be written).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time


def base_module(objects):
    lines = ["from manim import *", "", "", "class Base(Scene):", "    def setup(self):",
             "        self.items = []"]
    for k in range(objects):
        kind = k % 5
        if kind == 0:
            lines.append(f"        self.o{k} = VGroup(Square(), Text(\"t{k}\")).shift(RIGHT * {k % 7})")
        elif kind == 1:
            lines.append(f"        self.o{k} = Dot().add_updater(lambda m, dt: m.shift(UP * dt))")
        elif kind == 2:
            lines.append(f"        self.o{k} = always_redraw(lambda: Dot(self.o{k - 1}.get_center()))")
        else:
            lines.append(f"        self.o{k} = MathTex(r\"x^{k}\").to_edge(UP)")
        lines.append(f"        self.items.append(self.o{k})")
        lines.append(f"        self.add(self.o{k})")
    lines += ["", "    def show(self, mob):", "        self.play(Write(mob))", "        self.wait()",
              "", "    def clear_all(self):",
              "        self.play(*[FadeOut(m) for m in self.mobjects])"]
    return "\n".join(lines) + "\n"


def scene_module(f, objects, plays):
    lines = ["from manim import *", "", "from base import Base", "", "", f"class Scene{f}(Base):",
             "    def construct(self):"]
    for p in range(plays):
        k = (p * 7 + f) % objects
        kind = p % 8
        if kind == 0:
            lines.append(f"        self.play(self.o{k}.animate.shift(UP))")
        elif kind == 1:
            lines.append(f"        self.play(Indicate(self.o{k}))")
        elif kind == 2:
            lines.append(f"        self.play(Rotate(self.o{k}, PI / {1 + p % 5}))")
        elif kind == 3:
            lines.append(f"        self.show(Text(\"p{p}\"))")
        elif kind == 4:
            lines.append(f"        self.play(Transform(self.o{k}, self.items[{p % objects}].copy()))")
        elif kind == 5:
            lines.append("        for m in self.items[:3]:")
            lines.append("            self.play(m.animate.scale(1.1))")
        elif kind == 6:
            lines.append(f"        self.play(FadeOut(self.o{k}), FadeIn(self.o{k}))")
        else:
            lines.append("        self.wait(0.5)")
    return "\n".join(lines) + "\n"


def write_project(root, files, objects, plays):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[tool.vesk]\n")
    with open(os.path.join(root, "base.py"), "w") as out:
        out.write(base_module(objects))
    for f in range(files):
        with open(os.path.join(root, f"scene{f:04}.py"), "w") as out:
            out.write(scene_module(f, objects, plays))


def written_bytes():
    # Counts what this process and its reaped children wrote: after the child is reaped, the
    # growth less the document is what it wrote to its temporary files.
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def run(vesk, root):
    written = written_bytes()
    start = time.perf_counter()
    child = subprocess.Popen([vesk, "static-facts", root], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    # stderr is drained beside stdout, so a chatty child never blocks on a full pipe.
    errors = []
    drain = threading.Thread(target=lambda: errors.append(child.stderr.read()))
    drain.start()
    size = 0
    last = start
    silent = 0.0
    while chunk := child.stdout.read(1 << 20):
        now = time.perf_counter()
        silent = max(silent, now - last)
        last = now
        size += len(chunk)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    drain.join()
    child.stdout.close()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"vesk static-facts {root} failed ({code}): {errors[0].decode()}")
    spilled = max(written_bytes() - written - size, 0)
    return (elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, size / 1e9,
            silent, spilled / 1e9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vesk", nargs="?")
    parser.add_argument("--files", type=int, nargs="+", default=[25, 50, 100])
    parser.add_argument("--objects", type=int, default=100)
    parser.add_argument("--plays", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--timeline", action="store_true")
    parser.add_argument("--write", metavar="DIR")
    args = parser.parse_args()
    if args.write:
        write_project(args.write, args.files[0], args.objects, args.plays)
        return
    if not args.vesk:
        parser.error("the vesk binary is required")
    vesk = os.path.abspath(args.vesk)
    print(f"scenes sharing a base of {args.objects} objects, {args.plays} steps each", flush=True)
    previous = None
    with tempfile.TemporaryDirectory(prefix="vesk-sf-growth-") as work:
        for files in args.files:
            root = os.path.join(work, f"files{files}")
            write_project(root, files, args.objects, args.plays)
            wall, cpu, peak, gb, silent, spilled = min(run(vesk, root) for _ in range(args.repeat))
            line = (f"{files:5} files: {gb:7.2f} GB  {wall:8.2f} s (cpu {cpu:8.2f} s)  "
                    f"{peak:6.0f} MB peak  {wall / gb:6.2f} s/GB  temporary files {spilled:6.2f} GB")
            if args.timeline:
                line += f"  longest silence {silent:7.2f} s"
            if previous:
                line += (f"  ratios: bytes {gb / previous[1]:4.2f} time {wall / previous[0]:4.2f}"
                         f" cpu {cpu / previous[2]:4.2f}")
                if previous[3] > 0:
                    line += f" temporary {spilled / previous[3]:4.2f}"
            print(line, flush=True)
            previous = (wall, gb, cpu, spilled)


if __name__ == "__main__":
    main()
