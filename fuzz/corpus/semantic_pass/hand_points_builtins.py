from manim import *


class Path(VMobject):
    def __init__(self, n=4, **kw):
        super().__init__(**kw)
        self.start_new_path(ORIGIN)
        for i in range(n):
            self.add_line_to(RIGHT * i)
            self.add_cubic_bezier_curve_to(UP, DOWN, LEFT)
            self.add_quadratic_bezier_curve_to(UP, RIGHT)
            self.add_smooth_curve_to(UP * i)
        self.add_points_as_corners([UP, DOWN] * n)
        self.append_points(self.points[: self.n_points_per_cubic_curve * 2])
        self.close_path()


class Points(Scene):
    def construct(self):
        p = Path(n=10**6)
        q = VMobject().set_points_as_corners([ORIGIN] * 100000)
        q.set_points_smoothly([UP, DOWN, LEFT])
        q.resize_points(2**62)
        q.reset_points()
        q.clear_points()
        q.set_points(p.points)
        vals = [abs(-2), sum([1, 2]), max(1, 3), min(4, 2), round(2.5), int("3"), float("1e3")]
        for i, v in enumerate(sorted(vals)):
            self.wait(v)
        for a, b in zip(reversed(vals), vals):
            self.play(FadeIn(p), run_time=a + b)
        self.play(Create(q), run_time=len(str(vals)) / len(tuple(vals)))
        self.add(*list(dict(a=p, b=q).values()))
        self.play(p.animate.set_z_index(3).flip().stretch(2, 0).align_to(q, UP).to_edge(LEFT))
        self.play(q.animate.set_stroke(width=2).set_fill(RED, opacity=1).set_opacity(0.2))
        print(isinstance(p, VMobject), bool(p))
