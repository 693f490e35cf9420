# MLC127: Duplicate child passed twice in one add() / VGroup() / Group()
from manim import *


class Reports(Scene):
    def construct(self):
        square, dot, a = Square(), Dot(), Circle()
        VGroup(square, dot)

        Group(a)


        group = VGroup()
        group.add(dot,  # a comment between them keeps the fix away
                  dot)



class DoesNotReport(Scene):
    def construct(self):
        square, dot = Square(), Dot()
        VGroup(square, dot)
        VGroup(square.copy(), square.copy())
        # The scene's own add is no family call.
        self.add(square, square)
