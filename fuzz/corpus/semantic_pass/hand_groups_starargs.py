from manim import *


class Groups(Scene):
    def construct(self):
        rows = VGroup(*[VGroup(*[Square() for _ in range(3)]).arrange(RIGHT) for _ in range(3)])
        grid = VGroup(rows, VGroup(rows[0], Group(rows[1][0])))
        self.add(grid)
        anims = [FadeIn(m, shift=UP) for row in rows for m in row]
        self.play(*anims, lag_ratio=0.1)
        self.play(*(r.animate.shift(UP) for r in rows))
        more = {i: Indicate(r) for i, r in enumerate(rows)}
        self.play(*more.values(), **{"run_time": 2})
        kw = dict(run_time=0.5)
        self.play(AnimationGroup(*[Wiggle(m) for m in rows[2]]), **kw)
        rows[0].add(rows[1])
        rows[1].add(rows[0])
        self.remove(*rows)
        self.add(*[m for m in grid if m is not None])
        self.play(LaggedStartMap(FadeOut, grid, lag_ratio=0.2))
        self.clear()
        self.play(*[])
