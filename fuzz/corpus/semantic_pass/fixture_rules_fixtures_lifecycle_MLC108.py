# MLC108: Two animations in one play write the same channel of the same mobject
from manim import *


class Reports(Scene):
    def construct(self):
        square = Square()
        self.add(square)
        self.play(square.animate.shift(RIGHT), square.animate.rotate(PI / 4))
        # expect: MLC108 9:48 This animation writes the same channel(s) (points) of the same live mobject as an earlier animation in the same `play`; the later interpolation overwrites the earlier one every frame. If both effects are wanted, merge them into one `.animate` chain (note the shared rate function and path may change the motion).
        self.play(FadeIn(square), square.animate.set_opacity(0.5))
        # expect: MLC108 11:35 This animation writes the same channel(s) (opacity) of the same live mobject as an earlier animation in the same `play`; the later interpolation overwrites the earlier one every frame. If both effects are wanted, merge them into one `.animate` chain (note the shared rate function and path may change the motion).
        # Three writers of the points of one object: every pair is reported.
        self.play(
            square.animate.shift(UP),
            square.animate.scale(2),
            # expect: MLC108 16:13 This animation writes the same channel(s) (points) of the same live mobject as an earlier animation in the same `play`; the later interpolation overwrites the earlier one every frame. If both effects are wanted, merge them into one `.animate` chain (note the shared rate function and path may change the motion).
            square.animate.become(Circle()),
            # expect: MLC108 18:13 This animation writes the same channel(s) (points) of the same live mobject as an earlier animation in the same `play`; the later interpolation overwrites the earlier one every frame. If both effects are wanted, merge them into one `.animate` chain (note the shared rate function and path may change the motion).
            # expect: MLC108 18:13 This animation writes the same channel(s) (points) of the same live mobject as an earlier animation in the same `play`; the later interpolation overwrites the earlier one every frame. If both effects are wanted, merge them into one `.animate` chain (note the shared rate function and path may change the motion).
        )


class DoesNotReport(Scene):
    def construct(self):
        square = Square()
        circle = Circle()
        # Different objects.
        self.play(square.animate.shift(RIGHT), circle.animate.shift(LEFT))
        # Different channels of one object.
        self.play(square.animate.shift(RIGHT), square.animate.set_color(RED))
        # Channels not known exactly.
        self.play(square.animate.wiggle(), square.animate.shift(RIGHT))
        # Objects made in a loop may be several objects.
        for _ in range(3):
            dot = Dot()
            self.play(dot.animate.shift(UP), dot.animate.scale(2))
        # A single animation, and waits.
        self.play(square.animate.shift(UP).rotate(PI))
        self.wait(1)
