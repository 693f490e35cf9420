# MLC129: play(..., lag_ratio=...) does not stagger multiple animations
from manim import *


class Reports(Scene):
    def construct(self):
        a, b = Square(), Circle()
        self.play(FadeIn(a), FadeIn(b), lag_ratio=0.5)
        # expect: MLC129 8:51 `lag_ratio` passed to `Scene.play` is applied to each animation individually and does not stagger them against each other; wrap the animations in `AnimationGroup(..., lag_ratio=...)` or `LaggedStart(...)` to get a stagger.
        self.play(Create(a), Create(b), Create(a), run_time=2, lag_ratio=0.1)
        # expect: MLC129 10:74 `lag_ratio` passed to `Scene.play` is applied to each animation individually and does not stagger them against each other; wrap the animations in `AnimationGroup(..., lag_ratio=...)` or `LaggedStart(...)` to get a stagger.


class DoesNotReport(Scene):
    def construct(self):
        a, b = Square(), Circle()
        anims = [FadeIn(a), FadeIn(b)]
        # One animation: the keyword staggers its submobjects, as intended.
        self.play(FadeIn(a), lag_ratio=0.5)
        # A starred list is skipped, even with a second animation beside it.
        self.play(*anims, FadeIn(b), lag_ratio=0.5)
        self.play(LaggedStart(FadeIn(a), FadeIn(b), lag_ratio=0.5))
        self.play(FadeIn(a), FadeIn(b))
