from manim import *


class Forked(Scene):
    def construct(self):
        square = Square()
        self.play(Create(square))
        self.wait(1, stop_condition=lambda: False)
        self.play(FadeOut(square, rate_func=lambda t: t))
        self.play(Transform(square, Circle()), run_time=0.03)
        if self.renderer:
            self.add_updater(lambda dt: None)
        self.wait(1)
