# MLC119: Scene.replace(old, new) with old definitely not in the scene
from manim import *


def helper():
    return Circle()


class Reports(Scene):
    def construct(self):
        square = Square()
        self.add(square)
        self.replace(Circle(), square)
        # expect: MLC119 13:22 `Circle()` is definitely not in the scene family at this point; `Scene.replace(old, new)` requires `old` to be present (directly or inside a parent) and raises `ValueError` otherwise.
        circle = Circle()
        self.replace(circle, Square())
        # expect: MLC119 16:22 `circle` is definitely not in the scene family at this point; `Scene.replace(old, new)` requires `old` to be present (directly or inside a parent) and raises `ValueError` otherwise.


class BranchesAddNothing(Scene):
    def construct(self):
        circle = Circle()
        if flag:
            self.add(Square())
        else:
            self.wait()
        self.replace(circle, Square())
        # expect: MLC119 27:22 `circle` is definitely not in the scene family at this point; `Scene.replace(old, new)` requires `old` to be present (directly or inside a parent) and raises `ValueError` otherwise.


class DoesNotReport(Scene):
    def construct(self):
        circle = Circle()
        self.add(circle)
        self.replace(circle, Square())
        self.replace(helper(), Square())
        self.replace(*pair)
        mystery = unknown()
        self.replace(mystery, Square())


class AddedOnOnePath(Scene):
    def construct(self):
        circle = Circle()
        if flag:
            self.add(circle)
        else:
            self.wait()
        self.replace(circle, Square())


class AddedInTheElseBranch(Scene):
    def construct(self):
        circle = Circle()
        if flag:
            self.wait()
        else:
            self.add(circle)
        self.replace(circle, Square())


class OutsideTheLifecycle(Scene):
    def construct(self):
        self.swap()

    def swap(self):
        circle = Circle()
        self.replace(circle, Square())


class UnknownObjectMayBeShown(Scene):
    def construct(self):
        circle = Circle()
        thing = always_redraw(lambda: Dot())
        self.add(thing)
        self.replace(circle, Square())
