# MLC127: Duplicate child passed twice in one add() / VGroup() / Group()
from manim import *


class Reports(Scene):
    def construct(self):
        square, dot, a = Square(), Dot(), Circle()
        VGroup(square, dot, square)
        # expect: MLC127 8:29 Remove the duplicate `square` from this `VGroup(...)` call: Manim warns and ignores repeated children of a single add.
        Group(a, a, a)
        # expect: MLC127 10:18 Remove the duplicate `a` from this `Group(...)` call: Manim warns and ignores repeated children of a single add.
        # expect: MLC127 10:21 Remove the duplicate `a` from this `Group(...)` call: Manim warns and ignores repeated children of a single add.
        group = VGroup()
        group.add(dot,  # a comment between them keeps the fix away
                  dot)
        # expect: MLC127 15:19 Remove the duplicate `dot` from this VMobject-family `.add()` call: Manim warns and ignores repeated children of a single add.


class DoesNotReport(Scene):
    def construct(self):
        square, dot = Square(), Dot()
        VGroup(square, dot)
        VGroup(square.copy(), square.copy())
        # The scene's own add is no family call.
        self.add(square, square)
