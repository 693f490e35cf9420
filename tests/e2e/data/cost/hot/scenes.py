from manim import *


def label_for(m):
    return MathTex(f"{m.get_x():.2f}")


class Intro(Scene):
    def construct(self):
        dot = Dot()
        dot.add_updater(lambda m: m.become(Dot(m.get_center())))
        dot.add_updater(lambda m: label_for(m))
        self.add(dot)
        self.play(dot.animate.shift(RIGHT), run_time=2)
        self.play(FadeIn(Square(), run_time=1.5), Write(Text("a")))
        self.wait(1, frozen_frame=False)
        self.wait()


class Quiet(Scene):
    def construct(self):
        self.play(Create(Circle()), run_time=0)
