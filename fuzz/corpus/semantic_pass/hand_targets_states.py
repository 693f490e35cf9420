from manim import *


class Targets(Scene):
    def construct(self):
        a, b = Square(), Circle()
        self.add(a)
        a.generate_target()
        a.target.shift(RIGHT).set_color(RED)
        self.play(MoveToTarget(a))
        a.save_state()
        a.animate.scale(2)
        self.play(a.animate.scale(0.5).rotate(PI / 4).set_fill(BLUE, 0.5).shift(DOWN))
        self.play(Restore(a))
        self.replace(a, b)
        self.play(b.animate(rate_func=there_and_back, run_time=3).shift(UP))
        b.target = a.copy()
        self.play(MoveToTarget(b))
        self.play(a.animate.become(b))
        a.restore()
        self.play(ApplyMethod(b.shift, LEFT), ScaleInPlace(a, 2))
        self.play(a.animate.shift(UP), a.animate.shift(DOWN))
        self.play(FadeTransform(a, b), TransformFromCopy(b, a))
