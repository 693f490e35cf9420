# MLC104: Literal non-positive run_time or wait duration
from manim import *


class Reports(Scene):
    def construct(self):
        square = Square()
        self.play(FadeIn(square), run_time=0)
        # expect: MLC104 8:44 Use a positive `run_time`: the literal `0` is non-positive and playing it aborts the render.
        # A play-level run time governs its animations: only the play's is reported.
        self.play(FadeIn(square, run_time=-1), run_time=-2)
        # expect: MLC104 11:57 Use a positive `run_time`: the literal `-2` is non-positive and playing it aborts the render.
        self.play(FadeIn(square, run_time=-0.5), Create(square))
        # expect: MLC104 13:43 Use a positive `run_time`: the literal `-0.5` is non-positive and playing it aborts the render.
        self.play(Wait(0))
        # expect: MLC104 15:24 Use a positive `run_time`: the literal `0` is non-positive and playing it aborts the render.
        self.wait(0)
        # expect: MLC104 17:19 Use a positive `duration`: the literal `0` is non-positive and playing it aborts the render.
        self.wait(duration=-1.5)
        # expect: MLC104 19:28 Use a positive `duration`: the literal `-1.5` is non-positive and playing it aborts the render.
        for _ in range(3):
            self.wait(-2)
            # expect: MLC104 22:23 Use a positive `duration`: the literal `-2` is non-positive and playing it aborts the render.


class DoesNotReport(Scene):
    def construct(self):
        square = Square()
        t = 0
        self.play(FadeIn(square), run_time=t)
        self.play(FadeIn(square, run_time=t))
        self.wait(t)
        self.wait()
        self.wait(0.5)
        # An animation built earlier and played through a variable is not examined.
        stored = FadeIn(square, run_time=0)
        self.play(stored)
        # With ** arguments the animations are not examined.
        options = {}
        self.play(FadeIn(square, run_time=0), **options)
        # Never played.
        FadeOut(square, run_time=0)
        self.play(FadeIn(square), run_time=1)
