# MLC110: Mobject.add(self) or a proven parent cycle
from manim import *


class Reports(Scene):
    def construct(self):
        group = VGroup()
        group.add(group)
        # expect: MLC110 8:9 `group.add(group)` adds a mobject to itself; `Mobject.add` rejects direct self-addition with `ValueError` at run time.
        if flag:
            other = VGroup()
            other.add(other)
            # expect: MLC110 12:13 `other.add(other)` adds a mobject to itself; `Mobject.add` rejects direct self-addition with `ValueError` at run time.
        for i in range(3):
            made = VGroup()
            made.add(made)
            # expect: MLC110 16:13 `made.add(made)` adds a mobject to itself; `Mobject.add` rejects direct self-addition with `ValueError` at run time.
        a = VGroup()
        b = VGroup()
        a.add(b)
        b.add(a)
        # expect: MLC110 21:9 `b.add(a)` closes a parent cycle: the child already contains this parent through its submobjects, so family traversal recurses forever at render time.
        c = VGroup()
        d = VGroup(c)
        e = VGroup(d)
        c.add(e)
        # expect: MLC110 26:9 `c.add(e)` closes a parent cycle: the child already contains this parent through its submobjects, so family traversal recurses forever at render time.
        x = Square()
        p = VGroup(x)
        q = VGroup(p)
        p.add(q)
        # expect: MLC110 31:9 `p.add(q)` closes a parent cycle: the child already contains this parent through its submobjects, so family traversal recurses forever at render time.
        self.add(q)
        self.remove(x)


class SharedBase(Scene):
    def construct(self):
        shared = VGroup()
        shared.add(shared)
        # expect: MLC110 40:9 `shared.add(shared)` adds a mobject to itself; `Mobject.add` rejects direct self-addition with `ValueError` at run time.


class SharedChild(SharedBase):
    pass


class DoesNotReport(Scene):
    def construct(self):
        a = VGroup()
        b = VGroup()
        if flag:
            a.add(b)
        b.add(a)
        c = VGroup()
        d = VGroup()
        c.add(d)
        c.remove(d)
        d.add(c)
        for i in range(3):
            e = VGroup()
            f = VGroup()
            e.add(f)
            f.add(e)
        g = VGroup()
        h = VGroup()
        g.add(h)
        g.frobnicate()
        h.add(g)
        self.add(a, b, c, d)
