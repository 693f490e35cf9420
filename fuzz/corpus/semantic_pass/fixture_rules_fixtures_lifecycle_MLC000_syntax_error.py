from manim import *


class Broken(Scene):
    def construct(self):
        self.play(Create(Circle())
        # expect: MLC000 6:18 syntax error: '(' was never closed
