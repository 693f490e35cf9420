from manim import *

from .common import TitledScene


class Intro(TitledScene):
    title = "Circles and squares"

    def construct(self):
        self.show_title()
        circle = Circle(color=BLUE)
        square = Square(color=GREEN).next_to(circle, RIGHT)
        self.play(Create(circle), Create(square))
        self.play(circle.animate.shift(LEFT), square.animate.rotate(PI / 4))
        self.wait(1)
